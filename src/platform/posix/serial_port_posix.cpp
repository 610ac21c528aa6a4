// Serial ports through termios. The descriptor stays non-blocking: every
// wait is a poll() with a deadline in milliseconds (VTIME counts in steps of
// 100 ms, far too coarse for a 10 ms gap between bytes), so no call can block
// past a time-out, not even a write that the line does not take.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace zt::platform {
namespace {

struct BaudEntry {
    uint32_t baud;
    speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400},
};

std::optional<speed_t> speedOf(uint32_t baud) {
    for (const BaudEntry& entry : kBaudTable)
        if (entry.baud == baud) return entry.speed;
    return std::nullopt;
}

uint32_t baudOf(speed_t speed) {
    for (const BaudEntry& entry : kBaudTable)
        if (entry.speed == speed) return entry.baud;
    return 0;
}

struct DataBitsEntry {
    uint8_t bits;
    tcflag_t flag;
};

constexpr DataBitsEntry kDataBitsTable[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

using Clock = std::chrono::steady_clock;

// What poll() gets for a limit of `limitMs` (0: none) that started at `start`.
int remainingMs(Clock::time_point start, uint32_t limitMs) {
    if (limitMs == 0) return -1;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= limitMs ? 0 : static_cast<int>(limitMs - spent);
}

int shorterWait(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

enum class Wait { Ready, TimedOut, Failed };

Wait waitFor(int fd, short events, int timeoutMs) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, timeoutMs);
        if (ready > 0) {
            if (entry.revents & POLLNVAL) return Wait::Failed;
            // A hang-up with nothing left to read, or an error, shows up in
            // the read() or write() that follows, with its errno.
            return Wait::Ready;
        }
        if (ready == 0) return Wait::TimedOut;
        if (errno != EINTR) return Wait::Failed;
    }
}

class PosixSerialPort final : public SerialPort {
public:
    ~PosixSerialPort() override { Close(); }

    bool Open(const std::string& path) override {
        Close();
        // O_NONBLOCK also keeps open() from waiting for a carrier on a modem line.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // Only a terminal is a serial port; and like a COM port it is not
        // shared: a second opener (in this process or another) is refused.
        if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        saved_.reset();
        return true;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    bool GetLineSettings(SerialLineSettings& settings) override {
        termios tio{};
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) return false;
        saved_ = tio;
        settings.baudRate = baudOf(cfgetospeed(&tio));
        settings.dataBits = 8;
        for (const DataBitsEntry& entry : kDataBitsTable)
            if ((tio.c_cflag & CSIZE) == entry.flag) settings.dataBits = entry.bits;
        settings.parity = !(tio.c_cflag & PARENB) ? Parity::None : (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
        settings.stopBits = (tio.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
        settings.binary = isRaw(tio);
        settings.softwareFlowOut = (tio.c_iflag & IXON) != 0;
        settings.softwareFlowIn = (tio.c_iflag & IXOFF) != 0;
        return true;
    }

    bool SetLineSettings(const SerialLineSettings& settings) override {
        if (fd_ < 0) return false;
        termios tio{};
        if (saved_) {
            tio = *saved_;
        } else if (tcgetattr(fd_, &tio) != 0) {
            return false;
        }
        const std::optional<speed_t> speed = speedOf(settings.baudRate);
        if (!speed || cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return false;
        if (!applyFraming(tio, settings)) return false;
        if (settings.binary) makeRaw(tio);
        setFlag(tio.c_iflag, IXON, settings.softwareFlowOut);
        setFlag(tio.c_iflag, IXOFF, settings.softwareFlowIn);
        // Reads never block inside read(): poll() does the waiting.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
        saved_ = tio;
        return true;
    }

    bool SetTimeouts(const SerialTimeouts& timeouts) override {
        if (fd_ < 0) return false;
        timeouts_ = timeouts;
        return true;
    }

    bool Read(std::span<uint8_t> into, std::size_t& moved) override {
        moved = 0;
        if (fd_ < 0) return false;
        const Clock::time_point start = Clock::now();
        Clock::time_point lastByte = start;
        while (moved < into.size()) {
            int wait = remainingMs(start, timeouts_.readTotalConstantMs);
            if (moved > 0) wait = shorterWait(wait, remainingMs(lastByte, timeouts_.intervalMs));
            const Wait waited = waitFor(fd_, POLLIN, wait);
            if (waited == Wait::TimedOut) break;
            if (waited == Wait::Failed) return moved > 0;
            const ssize_t got = ::read(fd_, into.data() + moved, into.size() - moved);
            if (got > 0) {
                moved += static_cast<std::size_t>(got);
                lastByte = Clock::now();
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // End of file on a terminal that poll() called readable is a
            // hang-up; keep what came before it, the next read reports it.
            return moved > 0;
        }
        return true;
    }

    bool Write(std::span<const uint8_t> data, std::size_t& moved) override {
        moved = 0;
        if (fd_ < 0) return false;
        const Clock::time_point start = Clock::now();
        while (moved < data.size()) {
            const ssize_t put = ::write(fd_, data.data() + moved, data.size() - moved);
            if (put > 0) {
                moved += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN) return false;
            const Wait waited = waitFor(fd_, POLLOUT, remainingMs(start, timeouts_.writeTotalConstantMs));
            if (waited == Wait::TimedOut) break;
            if (waited == Wait::Failed) return false;
        }
        return true;
    }

    bool Purge() override { return fd_ >= 0 && tcflush(fd_, TCIOFLUSH) == 0; }

    bool Close() override {
        if (fd_ < 0) return true;
        // Linux releases the descriptor even when close() reports an error,
        // so it is forgotten either way: closing it again could hit a
        // descriptor that another thread has been given meanwhile.
        const int result = ::close(fd_);
        fd_ = -1;
        saved_.reset();
        return result == 0;
    }

    uint64_t NativeHandle() const override { return fd_ >= 0 ? static_cast<uint64_t>(fd_) : ~uint64_t{0}; }

private:
    static void setFlag(tcflag_t& flags, tcflag_t bit, bool on) {
        if (on) {
            flags |= bit;
        } else {
            flags &= ~bit;
        }
    }

    static bool applyFraming(termios& tio, const SerialLineSettings& settings) {
        bool knownSize = false;
        for (const DataBitsEntry& entry : kDataBitsTable) {
            if (entry.bits != settings.dataBits) continue;
            tio.c_cflag = (tio.c_cflag & ~CSIZE) | entry.flag;
            knownSize = true;
        }
        if (!knownSize) return false;
        switch (settings.parity) {
        case Parity::None: tio.c_cflag &= ~(PARENB | PARODD); break;
        case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
        case Parity::Even: tio.c_cflag = (tio.c_cflag | PARENB) & ~PARODD; break;
        default: return false;
        }
        switch (settings.stopBits) {
        case StopBits::One: tio.c_cflag &= ~CSTOPB; break;
        case StopBits::Two: tio.c_cflag |= CSTOPB; break;
        default: return false;
        }
        return true;
    }

    // Binary transfer: no line editing, echo, signals or character
    // translation in either direction; the receiver on and modem status
    // lines ignored. Framing and flow control are set on their own.
    static void makeRaw(termios& tio) {
        tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
        tio.c_oflag &= ~OPOST;
        tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_cflag |= CREAD | CLOCAL;
    }

    static bool isRaw(const termios& tio) {
        return !(tio.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL)) && !(tio.c_oflag & OPOST) &&
               !(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    }

    int fd_ = -1;
    SerialTimeouts timeouts_{};
    std::optional<termios> saved_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSerialPort() { return std::make_unique<PosixSerialPort>(); }

SerialPathStyle NativeSerialPathStyle() { return SerialPathStyle::Posix; }

}  // namespace zt::platform
