// The file of the opt-in frame trace: named by an environment variable,
// opened for appending, written one whole line at a time.
#pragma once

#include <memory>
#include <string_view>

namespace zt::platform {

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // False when the line could not be written; nothing else happens then.
    virtual bool Append(std::string_view line) = 0;
};

// The file the environment variable `variable` names, created if missing
// (readable by its owner only) and appended to. Null when the variable is
// unset or empty or the file cannot be opened.
std::unique_ptr<AppendFile> OpenAppendFileNamedBy(const char* variable);

}  // namespace zt::platform
