// ComReader on real POSIX terminals: a pseudo-terminal pair made by the test
// plays the device, so line settings, time-outs, hang-ups and descriptor
// handling are those of the kernel.
#include <gtest/gtest.h>

// Built where terminals are POSIX terminals; the Windows build of the test
// program has the scripted-port tests only.
#if __has_include(<termios.h>)

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/result_codes.h"
#include "readerimpl/com_reader.h"

namespace zt {
namespace {

using reader::readerimpl::ComReader;
using Clock = std::chrono::steady_clock;

int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory stream itself
}

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The device end (master) of a pseudo-terminal; the reader opens the slave.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name) slave_ = name;
    }
    ~Pty() { CloseMaster(); }

    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    int Master() const { return master_; }

    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void Send(const Bytes& bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Whatever the reader wrote, waiting up to `ms` for the first byte.
    Bytes Receive(std::size_t wanted, int ms = 2000) const {
        Bytes got;
        const Clock::time_point start = Clock::now();
        while (got.size() < wanted && msSince(start) < ms) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// termios of the slave as another opener of the same terminal sees them.
termios slaveSettings(const std::string& path) {
    termios tio{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(tcgetattr(fd, &tio), 0);
        ::close(fd);
    }
    return tio;
}

void setSlaveSettings(const std::string& path, const termios& tio) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    ::close(fd);
}

class SerialPosix : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }

    std::unique_ptr<ComReader> OpenReader(const std::string& baud = "115200") {
        auto reader = std::make_unique<ComReader>(pty.SlavePath(), baud);
        EXPECT_EQ(reader->Open(), ResultOk);
        return reader;
    }

    Pty pty;
};

TEST_F(SerialPosix, OpenPutsTheTerminalInRawEightNoneOneAndKeepsOtherSettings) {
    // A terminal in the state a login line would leave it, 7E2 with XON/XOFF,
    // and hardware flow control, which is not ours to change.
    termios before = slaveSettings(pty.SlavePath());
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON | IXOFF;
    before.c_oflag |= OPOST;
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    cfsetospeed(&before, B1200);
    cfsetispeed(&before, B1200);
    setSlaveSettings(pty.SlavePath(), before);

    auto reader = OpenReader("9600");
    const termios tio = slaveSettings(pty.SlavePath());
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);

    const int fd = static_cast<int>(reader->GetHandle());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(isatty(fd));
}

TEST_F(SerialPosix, EveryByteValueCrossesTheLineUnchangedBothWays) {
    auto reader = OpenReader();
    // Line ends, XON/XOFF, the interrupt and end-of-file characters, 0xFF.
    const Bytes awkward{0x02, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x00, 0x1A, 0xFF, 0x0D};
    ASSERT_EQ(reader->Write(awkward), ResultOk);
    EXPECT_EQ(pty.Receive(awkward.size()), awkward);

    pty.Send(awkward);
    Bytes answer(awkward.size());
    ASSERT_EQ(reader->Read(answer, 35), ResultOk);
    EXPECT_EQ(answer, awkward);
}

TEST_F(SerialPosix, ReadsEndWithTimeoutWhenTheDeviceIsSilentOrStopsHalfway) {
    auto reader = OpenReader();
    Bytes frame(5, 0xEE);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(reader->Read(frame, 5500), ErrTimeout);
    // The port's 35 ms, not the budget, and not a read that gives up at once.
    EXPECT_GE(msSince(start), 30);
    EXPECT_EQ(frame, Bytes(5, 0xEE));

    pty.Send({0x02, 0x00, 0x07});
    Bytes partial(6, 0xEE);
    EXPECT_EQ(reader->Read(partial, 5500), ErrTimeout);
    EXPECT_EQ(partial, Bytes(6, 0xEE));
}

TEST_F(SerialPosix, ALongerTimeoutWaitsForASlowDevice) {
    auto reader = OpenReader();
    reader->SetTimeout(3000);
    Bytes frame(3);
    pty.Send({0x02});
    // The rest comes well after the interval between bytes but inside the
    // new total: the reader's loop picks it up with its next read.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Send({0x00, 0x03});
    });
    EXPECT_EQ(reader->Read(frame, 5500), ResultOk);
    late.join();
    EXPECT_EQ(frame, (Bytes{0x02, 0x00, 0x03}));
}

TEST_F(SerialPosix, ATricklingDeviceCannotStretchAReadPastItsTimeout) {
    auto reader = OpenReader();
    reader->SetTimeout(200);
    // A byte every 20 ms, twice the gap that ends a system read: sending all
    // of them takes at least 580 ms, far past the 200 ms the read may wait.
    constexpr std::size_t kBytes = 30;
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (std::size_t i = 0; i < kBytes && !stop; ++i) {
            pty.Send({static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Bytes answer(kBytes, 0xEE);
    EXPECT_EQ(reader->Read(answer, 5500), ErrTimeout);
    stop = true;
    trickle.join();
    EXPECT_EQ(answer, Bytes(kBytes, 0xEE));
}

TEST_F(SerialPosix, AHungUpLineFailsReadsAndWritesAtOnce) {
    auto reader = OpenReader();
    reader->SetTimeout(20000);
    pty.CloseMaster();
    const Clock::time_point start = Clock::now();
    Bytes frame(3);
    EXPECT_EQ(reader->Read(frame, 20000), ErrPortIo);
    EXPECT_EQ(reader->Write(Bytes{0x02, 0x03}), ErrPortIo);
    // Well inside the 20 s read time-out: the hang-up is not waited out.
    EXPECT_LT(msSince(start), 10000);
    EXPECT_EQ(reader->Close(), ResultOk);
}

TEST_F(SerialPosix, AWriteTheLineDoesNotTakeEndsWithPortIo) {
    auto reader = OpenReader();
    // Nobody reads the device end: the terminal's queues fill up and the
    // write must give up instead of blocking.
    const Bytes flood(1 << 20, 0x55);
    EXPECT_EQ(reader->Write(flood), ErrPortIo);
    EXPECT_EQ(reader->Purge(), 1);
}

TEST_F(SerialPosix, PurgeDropsWhatArrivedUnread) {
    auto reader = OpenReader();
    pty.Send({0x02, 0x00, 0x01});
    pollfd entry{static_cast<int>(reader->GetHandle()), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 2000), 1);
    EXPECT_EQ(reader->Purge(), 1);
    Bytes frame(1);
    EXPECT_EQ(reader->Read(frame, 35), ErrTimeout);
}

TEST_F(SerialPosix, APortIsNotSharedBetweenOpeners) {
    auto first = OpenReader();
    ComReader second(pty.SlavePath(), "115200");
    EXPECT_EQ(second.Open(), ErrPortInit);
    EXPECT_EQ(second.IsOpen(), 0);
    EXPECT_EQ(first->Close(), ResultOk);
    EXPECT_EQ(second.Open(), ResultOk);
}

TEST(SerialPosixPaths, NonTerminalsAndBadPortStringsFailWithoutLeakingDescriptors) {
    char regular[] = "/tmp/zt_serial_regular_XXXXXX";
    const int made = mkstemp(regular);
    ASSERT_GE(made, 0);
    ::close(made);

    struct Case {
        std::string port;
        std::string param;
        int32_t result;
    };
    const Case cases[] = {
        {"/dev/null", "9600", ErrPortInit},
        {regular, "9600", ErrPortInit},
        {"/nonexistent/tty", "9600", ErrPortInit},
        {"/", "9600", ErrPortInit},
        {"/" + std::string(5000, 'x'), "9600", ErrPortInit},
        {"/dev/null", "14400", ErrBaudRate},
        {"COM0", "9600", ErrParameter},
        {"COM257", "9600", ErrParameter},
        {"USB0", "9600", ErrParameter},
        {"", "9600", ErrParameter},
        {"COM" + std::string(5000, '7'), "9600", ErrParameter},
        {"COM3", "14400", ErrBaudRate},
        {"COM3", "", ErrBaudRate},
        {"COM3x", "9600", ErrParameter},
        {"LPT1", "9600", ErrParameter},
    };
    const int before = openDescriptors();
    ASSERT_GT(before, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE("port '" + c.port.substr(0, 40) + "' param '" + c.param + "'");
        ComReader reader(c.port, c.param);
        EXPECT_EQ(reader.Open(), c.result);
        if (c.result < 0) {
            EXPECT_EQ(reader.IsOpen(), 0);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
    std::remove(regular);
}

}  // namespace
}  // namespace zt

#endif
