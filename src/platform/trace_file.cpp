#include "platform/trace_file.h"

#include <string>

#include "platform/clock.h"

namespace zt::platform {
namespace {

std::string droppedLine(uint64_t count) {
    return std::to_string(TickMs()) + " trace " + std::to_string(count) + " lines dropped\n";
}

}  // namespace

// A part that went in leaves the file's last line open until a line end.
bool DropCountingFile::writeWhole(std::string_view bytes) {
    const std::size_t written = WriteAtOnce(bytes);
    if (written > 0) lineOpen_ = bytes[written - 1] != '\n';
    return written == bytes.size();
}

bool DropCountingFile::Append(std::string_view line) {
    if (dropped_ > 0) {
        if (!writeWhole((lineOpen_ ? "\n" : "") + droppedLine(dropped_))) {
            ++dropped_;
            return false;
        }
        dropped_ = 0;
    }
    if (writeWhole(line)) return true;
    ++dropped_;
    return false;
}

}  // namespace zt::platform
