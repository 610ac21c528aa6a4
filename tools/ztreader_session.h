// ztreader: one open reader for the length of a subcommand. Every library call
// is printed on its own line with its result code, the code's text and what
// it delivered; the first failing call ends the subcommand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ztReader.h"
#include "ztreader_text.h"

namespace ztreader {

// Options given before the subcommand.
struct Options {
    bool encrypted = false;  // switch the reader to the encrypted channel right after opening
};

constexpr uint8_t kTransferEncrypted = 1;
constexpr int32_t kCommandUnsupported = -23;  // the reader does not have the operation
constexpr int kCallWidth = 50;

// One call a line: what was called, its result code, then the details. A
// long call (an APDU) gets a line of its own, so the results stay aligned.
inline void printResultLine(const std::string& call, int32_t result, const std::string& detail) {
    if (call.size() > static_cast<std::size_t>(kCallWidth)) std::printf("  %s\n", call.c_str());
    const char* label = call.size() > static_cast<std::size_t>(kCallWidth) ? "" : call.c_str();
    std::printf("  %-*s %5d  %s\n", kCallWidth, label, result, detail.c_str());
    std::fflush(stdout);
}

class Session {
public:
    Session(const char* port, const char* param) : port_(port), param_(param) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session() {
        if (open_) ztDevClose(handle_);
    }

    bool Open(const Options& options) {
        const int32_t opened = ztDevOpen(port_.c_str(), param_.c_str(), &handle_);
        open_ = opened >= 0;
        if (!Report("ztDevOpen(\"" + port_ + "\", \"" + param_ + "\")", opened)) return false;
        if (!options.encrypted) return true;
        const int32_t previous = ztDevSetTransferMode(handle_, kTransferEncrypted);
        return Report("ztDevSetTransferMode(1 = encrypted)", previous, "previous mode " + std::to_string(previous));
    }

    uint64_t Handle() const { return handle_; }

    // Prints one call; answers whether it succeeded. Non-negative results
    // are successes (zero, or a count of bytes or characters).
    bool Report(const std::string& call, int32_t result, const std::string& value = {}) {
        std::string detail = result <= 0 ? codeText(result) : std::string();
        if (result >= 0 && !value.empty()) detail += (detail.empty() ? "" : "  ") + value;
        printResultLine(call, result, detail);
        if (result < 0) failed_ = true;
        return result >= 0;
    }

    // As Report, but an operation the reader does not have (the older DP
    // readers carry no remark, for one) is shown without failing.
    bool ReportIfOffered(const std::string& call, int32_t result, const std::string& value = {}) {
        if (result != kCommandUnsupported) return Report(call, result, value);
        printResultLine(call, result, codeText(result));
        return true;
    }

    // Closes the reader and answers the exit status of the subcommand.
    int Finish() {
        if (open_) {
            open_ = false;
            Report("ztDevClose", ztDevClose(handle_));
        }
        return failed_ ? kExitLibraryError : kExitOk;
    }

private:
    std::string port_;
    std::string param_;
    uint64_t handle_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

// Opens the reader, runs the steps while they succeed, closes the reader.
template <class Steps>
int withReader(const Options& options, const char* port, const char* param, Steps steps) {
    Session session(port, param);
    if (session.Open(options)) steps(session);
    return session.Finish();
}

}  // namespace ztreader
