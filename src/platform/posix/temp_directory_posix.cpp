#include <cstdlib>
#include <string>

#include "platform/posix/utf_text.h"
#include "platform/temp_directory.h"

namespace zt::platform {
namespace {

constexpr char kDefaultTemporaryDirectory[] = "/tmp/";

}  // namespace

std::optional<std::u16string> TemporaryDirectory() {
    const char* variable = std::getenv("TMPDIR");
    std::string directory = variable != nullptr && *variable != '\0' ? variable : kDefaultTemporaryDirectory;
    if (directory.back() != '/') directory.push_back('/');
    return Utf8ToUtf16(directory);
}

}  // namespace zt::platform
