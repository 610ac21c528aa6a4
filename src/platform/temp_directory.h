// The system's directory for temporary files, and a directory in it where
// an outside library writes files for this process.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zt::platform {

// With its trailing separator, in UTF-16 units. Windows: GetTempPathW.
// Elsewhere: $TMPDIR when it is set and not empty, else /tmp; its bytes are
// UTF-8 (nullopt when they are not).
std::optional<std::u16string> TemporaryDirectory();

// A directory that only this process's user can reach, for files an outside
// library writes and the library reads back.
class PrivateDirectory {
public:
    virtual ~PrivateDirectory() = default;
    // With its trailing separator, in UTF-16 units.
    virtual const std::u16string& Path() const = 0;
};

// POSIX: a new directory of mode 0700 made by mkdtemp in TemporaryDirectory()
// (a shared /tmp lets any user plant files and symlinks at a fixed name); it
// and the files in it are removed when the object goes. Windows:
// TemporaryDirectory() itself, which is the user's own there, left as it is
// with its files. Null when there is none.
std::unique_ptr<PrivateDirectory> MakePrivateDirectory();

}  // namespace zt::platform
