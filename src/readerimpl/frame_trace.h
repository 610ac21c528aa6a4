// The opt-in frame trace: when ZTREADER_TRACE names a file at the first open
// of a reader, every frame (every report, on USB) that crosses a transport
// is appended to it as one line: milliseconds, port, direction, length and
// the bytes in hexadecimal. Frames of commands that carry a secret appear
// with their length only. Tracing never fails a command: a line that cannot
// be written is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/trace_file.h"

namespace zt::reader::readerimpl {

enum class TraceDirection : char {
    ToDevice = '>',
    FromDevice = '<',
};

class FrameTrace {
public:
    inline static constexpr char kVariable[] = "ZTREADER_TRACE";

    // Reads the variable the first time only; later calls do nothing.
    static void StartOnce() noexcept;

    // One relaxed load: what every frame costs while the trace is off.
    static bool On() noexcept { return on_.load(std::memory_order_relaxed); }

    static void Record(const std::string& port, TraceDirection direction, std::span<const uint8_t> bytes,
                       bool masked) noexcept;

    // Test seam: traces into `file` from now on (null: off again).
    static void UseFile(std::unique_ptr<platform::AppendFile> file) noexcept;

    // The line Record writes, without its newline.
    static std::string FormatLine(uint64_t ms, const std::string& port, TraceDirection direction,
                                  std::span<const uint8_t> bytes, bool masked);

private:
    static std::atomic<bool> on_;
};

}  // namespace zt::reader::readerimpl
