#include "readerimpl/frame_trace.h"

#include <mutex>

#include "platform/clock.h"

namespace zt::reader::readerimpl {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The file lives as long as the process: frames may still be traced while
// the library unloads.
struct TraceState {
    std::mutex lock;  // one line at a time
    std::unique_ptr<platform::AppendFile> file;
};

TraceState& State() {
    static TraceState* state = new TraceState();
    return *state;
}

}  // namespace

std::atomic<bool> FrameTrace::on_{false};

void FrameTrace::StartOnce() noexcept {
    static std::once_flag started;
    try {
        std::call_once(started, [] {
            std::unique_ptr<platform::AppendFile> file = platform::OpenAppendFileNamedBy(kVariable);
            if (file) UseFile(std::move(file));
        });
    } catch (...) {
        // No trace then; the open goes on.
    }
}

void FrameTrace::UseFile(std::unique_ptr<platform::AppendFile> file) noexcept {
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.file = std::move(file);
    on_.store(state.file != nullptr, std::memory_order_relaxed);
}

std::string FrameTrace::FormatLine(uint64_t ms, const std::string& port, TraceDirection direction,
                                   std::span<const uint8_t> bytes, bool masked) {
    std::string line = std::to_string(ms) + " " + port + " " + static_cast<char>(direction) + " " +
                       std::to_string(bytes.size());
    if (masked) return line + " (masked)";
    line.reserve(line.size() + 3 * bytes.size());
    for (uint8_t byte : bytes) {
        line += ' ';
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    return line;
}

void FrameTrace::Record(const std::string& port, TraceDirection direction, std::span<const uint8_t> bytes,
                        bool masked) noexcept {
    if (!On()) return;
    try {
        const std::string line = FormatLine(platform::TickMs(), port, direction, bytes, masked) + "\n";
        TraceState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.file) state.file->Append(line);
    } catch (...) {
        // A frame that cannot be traced is not traced.
    }
}

}  // namespace zt::reader::readerimpl
