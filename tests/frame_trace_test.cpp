// The frame trace: its lines, whole lines from many threads, a trace file
// that cannot be opened or written, and which commands it masks.
#include <gtest/gtest.h>

#include <cstdlib>
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "hid_sim.h"
#include "mifare_classic_card.h"
#include "protocol/secret_commands.h"
#include "reader/protocol_factory.h"
#include "readerimpl/frame_trace.h"
#include "readerimpl/transport_factory.h"
#include "rp_device.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using reader::command::Command;
using reader::readerimpl::FrameTrace;
using reader::readerimpl::TraceDirection;

// What a test shares with the file it hands to FrameTrace. The text stays readable here after the
// file object has been given away.
struct Collected {
    std::mutex lock;
    std::string text;
    bool fail = false;
};

// Stands in for a trace file and collects lines in memory. It holds only a reference, so the
// Collected must outlive it.
class CollectingFile : public platform::AppendFile {
public:
    explicit CollectingFile(Collected& into) : into_(into) {}
    bool Append(std::string_view line) override {
        // The lock covers one Append call, so lines stay whole only if each arrives with its
        // newline in a single call. That is what the thread test relies on.
        std::lock_guard<std::mutex> guard(into_.lock);
        if (into_.fail) return false;
        into_.text.append(line);
        return true;
    }

private:
    Collected& into_;
};

// Puts a collecting file in place for each test. TearDown must take it out again, because
// collected is destroyed with the fixture while FrameTrace is used through static calls and would
// still refer to it.
class FrameTraceTest : public ::testing::Test {
protected:
    void SetUp() override { FrameTrace::UseFile(std::make_unique<CollectingFile>(collected)); }
    void TearDown() override { FrameTrace::UseFile(nullptr); }
    Collected collected;
};

TEST(FrameTraceFormat, ALineHoldsTimePortDirectionLengthAndBytes) {
    const Bytes frame = {0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03};
    // The length is decimal and the bytes are upper-case hex, with > for frames to the device and
    // < for frames from it. Masking replaces the bytes but keeps the length, and a frame of no
    // bytes ends at its 0 without a trailing space.
    EXPECT_EQ(FrameTrace::FormatLine(1234, "COM3", TraceDirection::ToDevice, frame, false),
              "1234 COM3 > 8 02 00 03 00 01 5A 5B 03");
    EXPECT_EQ(FrameTrace::FormatLine(99, "USB1", TraceDirection::FromDevice, frame, true), "99 USB1 < 8 (masked)");
    EXPECT_EQ(FrameTrace::FormatLine(0, "/dev/pts/4", TraceDirection::FromDevice, {}, false), "0 /dev/pts/4 < 0");
}

TEST_F(FrameTraceTest, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const Bytes frame(40, 0xA5);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it. The frame is shared by
            // reference and lives until the threads are joined.
            for (int i = 0; i < kLines; ++i)
                FrameTrace::Record("COM" + std::to_string(t), TraceDirection::ToDevice, frame, false);
        });
    // All writers must have ended before the text is read below without the lock.
    for (std::thread& thread : threads) thread.join();

    std::string expectedTail = " > 40";
    for (int i = 0; i < 40; ++i) expectedTail += " A5";
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = collected.text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = collected.text.substr(start, end - start);
        // Time and port differ from line to line, so only the tail is compared. A shorter line has
        // to stop the test here, or the subtraction below would wrap.
        ASSERT_GE(line.size(), expectedTail.size());
        EXPECT_EQ(line.substr(line.size() - expectedTail.size()), expectedTail) << line;
        ++lines;
    }
    // The text must end exactly after a newline, with no partial line left. Together with the
    // count of 8 * 500 = 4000 lines, this shows that nothing was lost or merged.
    EXPECT_EQ(start, collected.text.size());
    EXPECT_EQ(lines, std::size_t{kThreads * kLines});
}

TEST_F(FrameTraceTest, AFileThatRefusesLinesChangesNothingElse) {
    // The refused line is dropped, not kept for later: once the file accepts lines again, only the
    // second record appears.
    collected.fail = true;
    FrameTrace::Record("COM1", TraceDirection::ToDevice, Bytes{1, 2}, false);
    collected.fail = false;
    FrameTrace::Record("COM1", TraceDirection::ToDevice, Bytes{3}, false);
    EXPECT_NE(collected.text.find(" > 1 03\n"), std::string::npos);
    EXPECT_EQ(collected.text.find(" 01 02"), std::string::npos);
}

#if __has_include(<termios.h>)
// setenv is POSIX.
TEST(FrameTraceFile, NoFileWithoutAUsablePath) {
    ::setenv("ZT_TRACE_TEST_PATH", "", 1);
    EXPECT_EQ(platform::OpenAppendFileNamedBy("ZT_TRACE_TEST_PATH"), nullptr);
    ::setenv("ZT_TRACE_TEST_PATH", "/nonexistent-dir/sub/trace.log", 1);
    // Opening does not create missing directories.
    EXPECT_EQ(platform::OpenAppendFileNamedBy("ZT_TRACE_TEST_PATH"), nullptr);
    ::setenv("ZT_TRACE_TEST_PATH", std::string(5000, 'x').c_str(), 1);
    // A path of 5000 characters is over the Linux limit of 4096 bytes.
    EXPECT_EQ(platform::OpenAppendFileNamedBy("ZT_TRACE_TEST_PATH"), nullptr);
    ::unsetenv("ZT_TRACE_TEST_PATH");
    EXPECT_EQ(platform::OpenAppendFileNamedBy("ZT_TRACE_TEST_PATH"), nullptr);
}

// A trace file removed while it is written to takes the lines on, unseen.
TEST(FrameTraceFile, ATraceFileDeletedWhileInUseIsNoTrouble) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/zt-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::setenv("ZT_TRACE_TEST_PATH", path, 1);
    std::unique_ptr<platform::AppendFile> file = platform::OpenAppendFileNamedBy("ZT_TRACE_TEST_PATH");
    ::unsetenv("ZT_TRACE_TEST_PATH");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Append("before\n"));
    // On POSIX, unlink removes only the name. A file that is still open can be written until it is
    // closed.
    ASSERT_EQ(::unlink(path), 0);
    FrameTrace::UseFile(std::move(file));
    FrameTrace::Record("COM1", TraceDirection::ToDevice, Bytes{1, 2, 3}, false);
    EXPECT_TRUE(FrameTrace::On());
    // This test does not use the fixture, so it has to take its file out itself before other tests
    // run.
    FrameTrace::UseFile(nullptr);
}
#endif

// A USB reader traces the reports it moves; those of the Mifare
// authentication, which carry the sector key, by their length only.
TEST_F(FrameTraceTest, AUsbReaderTracesItsReportsAndMasksTheKey) {
    // Empty factories replace any that an earlier test may have set. This comes before the open,
    // so that the reader is reached through the simulated HID device.
    reader::readerimpl::SetTransportFactory({});
    reader::SetProtocolFactory({});
    sim::ScopedSimHid hid;
    sim::SimHidIdentity identity;
    identity.serial = L"TRACE-USB-1";
    auto device = std::make_shared<sim::RpDevice>();
    device->PlaceContactless(std::make_shared<sim::MifareClassicCard>());
    hid.Attach(identity)->Connect(device);

    uint64_t handle = 0;
    // The serial must equal the one given to the simulated device above. The later calls need this
    // handle, hence the ASSERT.
    ASSERT_EQ(ztDevOpen("USB", "TRACE-USB-1", &handle), ResultOk);
    uint8_t uid[ZT_UID_SIZE];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ztMifareAuth(handle, 0, 1, key), ResultOk);
    ztDevClose(handle);

    // Reports carry the frame as it starts: 02, the length, the code.
    EXPECT_NE(collected.text.find(" USB > "), std::string::npos);
    // The length 00 04 covers the code C1 40 and two more bytes. Finding them shows that ordinary
    // commands are still traced in full.
    EXPECT_NE(collected.text.find(" 02 00 04 C1 40 "), std::string::npos) << collected.text;
    EXPECT_NE(collected.text.find(" (masked)\n"), std::string::npos);
    // C15F is the code of the Mifare authentication. It must be absent as well, since a masked
    // line drops the whole frame and not just the key bytes.
    EXPECT_EQ(collected.text.find(" C1 5F "), std::string::npos) << collected.text;
}

// One command and the verdict expected for it. dp selects which of the two checks is asked, as
// both families have their own codes.
struct SecretCase {
    const char* name;
    bool dp;
    uint32_t code;
    Bytes request;
    bool secret;
};

TEST(SecretCommands, PinsKeysPscsAndTheChallengeAreMasked) {
    // LEN 0F announces 15 bytes but only five follow, so the verdict has to come from the start of
    // the chip command. What counts is 0x60 at index 13, where the block read below has 0x30.
    const Bytes sectorKey = {0x80, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0x0F, 0xF1, 0xD4, 0x40, 0x01, 0x60, 0x04};
    const Bytes blockRead = {0x80, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0x05, 0xFB, 0xD4, 0x40, 0x01, 0x30, 0x04};
    // The RP rows carry no request, so the code alone decides. For the 4428 card, marked 0x77,
    // bytes 3 and 4 are the address, and the PSC lies at 03FE and 03FF. A read is secret if its
    // range touches them: 03F0 plus 0x10 bytes ends at 03FF. Writes with 0x6F have no count, so
    // two bytes from 03FC end at 03FD and stay visible. With 0x6D the data present counts even if
    // the count says 0: two bytes from 03FD reach 03FE.
    const std::vector<SecretCase> cases = {
        {"RP PIN entry", false, 0x0B, {}, true},
        {"RP PIN poll", false, 0x0D, {}, true},
        {"RP master key", false, 0x95, {}, true},
        {"RP work key", false, 0x96, {}, true},
        {"RP channel challenge", false, 0x63, {}, true},
        {"RP Mifare authentication", false, 0xC15F, {}, true},
        {"RP Mifare key load", false, 0xC151, {}, true},
        {"RP 4442 PSC", false, 0xC045, {}, true},
        {"RP 4428 PSC read", false, 0xC056, {}, true},
        {"RP version", false, 0x01, {}, false},
        {"RP APDU", false, 0xC031, {}, false},
        {"RP Mifare read", false, 0xC146, {}, false},
        {"DP PIN key", true, 0x03, {0x88}, true},
        {"DP PIN reading", true, 0xCC, {0x80}, true},
        {"DP PIN pad", true, 0x40, {0x80}, true},
        {"DP 4442 PSC change", true, 0x66, {0x79}, true},
        {"DP verify PSC", true, 0x64, {0x77}, true},
        {"DP tunnel with a sector key", true, 0xF0, sectorKey, true},
        {"DP tunnel block read", true, 0xF0, blockRead, false},
        {"DP 4428 PSC read", true, 0x61, {0x77, 0, 0, 0x03, 0xFE, 0x00, 0x02}, true},
        {"DP 4428 read of the whole memory", true, 0x61, {0x77, 0, 0, 0x00, 0x00, 0x04, 0x00}, true},
        {"DP 4428 data read", true, 0x61, {0x77, 0, 0, 0x00, 0x20, 0x00, 0x10}, false},
        {"DP 4428 PSC change", true, 0x60, {0x77, 0, 0, 0x03, 0xFE, 0x12, 0x34}, true},
        {"DP 4442 read", true, 0x61, {0x79, 0, 0, 0x03, 0xFE, 0x00, 0x02}, false},
        {"DP 4428 protected read of the PSC", true, 0x6E, {0x77, 0, 0, 0x03, 0xFE, 0x00, 0x02}, true},
        {"DP 4428 protected read up to the PSC", true, 0x6E, {0x77, 0, 0, 0x03, 0xF0, 0x00, 0x10}, true},
        {"DP 4428 protected read of data", true, 0x6E, {0x77, 0, 0, 0x00, 0x20, 0x00, 0x10}, false},
        {"DP 4428 protected write of a PSC byte", true, 0x6F, {0x77, 0, 0, 0x03, 0xFF, 0x12}, true},
        {"DP 4428 protected write ending before the PSC", true, 0x6F, {0x77, 0, 0, 0x03, 0xFC, 0x12, 0x34}, false},
        {"DP 4428 protected data write of the PSC", true, 0x6D, {0x77, 0, 0, 0x03, 0xFE, 0x00, 0x02, 0x12, 0x34},
         true},
        {"DP 4428 protected data write, data past its count", true, 0x6D,
         {0x77, 0, 0, 0x03, 0xFD, 0x00, 0x00, 0x12, 0x34}, true},
        {"DP 4428 protected data write of data", true, 0x6D, {0x77, 0, 0, 0x01, 0x00, 0x00, 0x02, 0x12, 0x34},
         false},
        {"DP version", true, 0xB0, {0x80}, false},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.name);
        Command command(c.code, c.request);
        // Both checks look only at the command's code and request, so no reader or device is
        // needed.
        EXPECT_EQ(c.dp ? reader::protocol::DpCommandCarriesSecret(command)
                       : reader::protocol::RpCommandCarriesSecret(command),
                  c.secret);
    }
}

}  // namespace
}  // namespace zt::test
