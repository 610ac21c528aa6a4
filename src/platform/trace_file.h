// The file of the opt-in frame trace: named by an environment variable,
// opened for appending, written one whole line at a time. A trace must never
// hold up a command: what cannot be written at once is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zt::platform {

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // False when the line could not be written; nothing else happens then.
    virtual bool Append(std::string_view line) = 0;
};

// A file that takes each line at once or not at all. The lines it drops are
// counted, and the count goes into the file, as a line of its own, before
// the next line that can be written.
class DropCountingFile : public AppendFile {
public:
    bool Append(std::string_view line) final;

protected:
    // Writes what the file takes of `bytes` without waiting; answers how many
    // bytes that was (0 when it took none or failed).
    virtual std::size_t WriteAtOnce(std::string_view bytes) = 0;

private:
    bool writeWhole(std::string_view bytes);

    uint64_t dropped_ = 0;
    bool lineOpen_ = false;  // the file's last line was cut short
};

// The file the environment variable `variable` names, created if missing
// (readable by its owner only) and appended to. Null when the variable is
// unset or empty, or the file cannot be opened without waiting, or it is not
// a plain file of the user's own (a link, a pipe, a device, a directory,
// another user's file).
std::unique_ptr<AppendFile> OpenAppendFileNamedBy(const char* variable);

}  // namespace zt::platform
