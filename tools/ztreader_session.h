// ztreader: what a subcommand reports, and one open reader for the length of
// a subcommand. Every library call is reported with its result code, the
// code's name, English description and Chinese text, and what it delivered;
// the first failing call ends the subcommand. As text, each call is a line
// printed as it happens; with --json the calls and the findings make one
// JSON object, printed when the subcommand ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ztReader.h"
#include "ztreader_text.h"

namespace ztreader {

using Json = nlohmann::ordered_json;

// Options given before the subcommand.
struct Options {
    bool encrypted = false;  // switch the reader to the encrypted channel right after opening
    bool json = false;       // one JSON object on standard output
    bool quiet = false;      // nothing but the exit status
};

constexpr uint8_t kTransferEncrypted = 1;
constexpr int32_t kCommandUnsupported = -23;  // the reader does not have the operation
constexpr int kCallWidth = 50;

class Record {
public:
    Record(const char* command, const Options& options) : json_(options.json) {
        object_["command"] = command;
        object_["calls"] = Json::array();
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // One call: what was called, its result, then the details. Results of 0
    // and below carry the code's name and texts; a positive one is a count.
    void Call(const std::string& call, int32_t result, const std::string& detail) {
        Json entry = {{"call", call}, {"result", result}};
        std::string line = detail;
        if (result <= 0) {
            const ResultName named = resultName(result);
            entry["name"] = named.name.empty() ? Json() : Json(named.name);
            entry["description"] = named.description;
            entry["text"] = codeText(result);
            line = describeResult(result) + (detail.empty() ? "" : "  " + detail);
        }
        if (!detail.empty()) entry["detail"] = detail;
        object_["calls"].push_back(std::move(entry));
        if (!json_) printLine(call, result, line);
    }

    // A call whose result is the outside library's own (identity cards).
    void ForeignCall(const std::string& call, int32_t result, const std::string& detail) {
        object_["calls"].push_back({{"call", call}, {"result", result}, {"detail", detail}});
        if (!json_) printLine(call, result, detail);
    }

    // What the subcommand found out; in the JSON object only, the text lines
    // already show it.
    void Set(const char* key, Json value) { object_[key] = std::move(value); }

    int Finish(int status) {
        if (json_) {
            object_["exit"] = status;
            std::printf("%s\n", object_.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
        }
        return status;
    }

private:
    // A long call (an APDU) gets a line of its own, so the results stay aligned.
    static void printLine(const std::string& call, int32_t result, const std::string& detail) {
        const bool alone = call.size() > static_cast<std::size_t>(kCallWidth);
        if (alone) std::printf("  %s\n", call.c_str());
        std::printf("  %-*s %5d  %s\n", kCallWidth, alone ? "" : call.c_str(), result, detail.c_str());
        std::fflush(stdout);
    }

    bool json_;
    Json object_;
};

class Session {
public:
    Session(Record& record, const char* port, const char* param) : record_(record), port_(port), param_(param) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session() {
        if (open_) ztDevClose(handle_);
    }

    bool Open(const Options& options) {
        record_.Set("port", port_);
        record_.Set("param", param_);
        const int32_t opened = ztDevOpen(port_.c_str(), param_.c_str(), &handle_);
        open_ = opened >= 0;
        if (!Report("ztDevOpen(\"" + port_ + "\", \"" + param_ + "\")", opened)) return false;
        if (!options.encrypted) return true;
        const int32_t previous = ztDevSetTransferMode(handle_, kTransferEncrypted);
        return Report("ztDevSetTransferMode(1 = encrypted)", previous, "previous mode " + std::to_string(previous));
    }

    uint64_t Handle() const { return handle_; }
    Record& Findings() { return record_; }

    // Reports one call; answers whether it succeeded. Non-negative results
    // are successes (zero, or a count of bytes or characters).
    bool Report(const std::string& call, int32_t result, const std::string& value = {}) {
        record_.Call(call, result, result >= 0 ? value : std::string());
        if (result < 0) failed_ = true;
        return result >= 0;
    }

    // As Report, but an operation the reader does not have (the older DP
    // readers carry no remark, for one) is shown without failing.
    bool ReportIfOffered(const std::string& call, int32_t result, const std::string& value = {}) {
        if (result != kCommandUnsupported) return Report(call, result, value);
        record_.Call(call, result, {});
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
    Record& record_;
    std::string port_;
    std::string param_;
    uint64_t handle_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

// Opens the reader, runs the steps while they succeed, closes the reader.
template <class Steps>
int withReader(const char* command, const Options& options, const char* port, const char* param, Steps steps) {
    Record record(command, options);
    Session session(record, port, param);
    if (session.Open(options)) steps(session);
    return record.Finish(session.Finish());
}

}  // namespace ztreader
