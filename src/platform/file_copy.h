// Copying a file.
#pragma once

#include <string_view>

namespace zt::platform {

// Copies the file at `source` (UTF-16 units) to `target`, replacing a file
// that is there. `target` is a narrow path as applications give them: in the
// ANSI code page on Windows, in the file system's bytes (UTF-8) elsewhere.
// False when the copy failed.
bool CopyFileReplacing(std::u16string_view source, const char* target);

}  // namespace zt::platform
