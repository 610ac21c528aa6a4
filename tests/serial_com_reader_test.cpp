// ComReader over a scripted system port: what it asks of the port when it
// opens, how it turns the port's answers into result codes, and how it
// reads and writes in pieces.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "readerimpl/com_reader.h"
#include "support/scripted_serial_port.h"

namespace zt {
namespace {

using platform::Parity;
using platform::SerialLineSettings;
using platform::SerialPathStyle;
using platform::SerialTimeouts;
using platform::StopBits;
using reader::readerimpl::ComReader;
using reader::readerimpl::kInvalidHandle;
using test::PortScript;
using test::ReadStep;
using test::WriteMode;

constexpr uint64_t kFakeHandle = test::kFakePortHandle;

// The script is shared between the test and the reader's system port: a test sets answers and
// failures in it and afterwards reads back what the reader asked for. It can still be inspected
// once the reader is gone.
struct Rig {
    // Must stay declared before reader: members are initialised in declaration order, and the
    // constructor passes script on to build reader.
    std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
    std::unique_ptr<ComReader> reader;

    Rig(const std::string& port, const std::string& param, SerialPathStyle style = SerialPathStyle::Windows)
        : reader(test::MakeScriptedComReader(port, param, script, style)) {}
};

// One row of the open table. A row with an empty path is a refusal, so path decides which set of
// checks runs as well as what the system port should be asked to open.
struct OpenCase {
    SerialPathStyle style;
    std::string port;
    std::string param;
    int32_t result;
    std::string path;  // empty: the system port must not be touched
};

TEST(SerialComReader, OpenChecksThePortStringAndPicksTheDevicePath) {
    const auto win = SerialPathStyle::Windows;
    const auto posix = SerialPathStyle::Posix;
    // Forty digits fit in no built-in integer type, so this row fails unless the digits are
    // range-checked while they are read.
    const std::string longNumber(40, '9');
    const OpenCase cases[] = {
        {win, "COM3", "9600", ResultOk, "COM3"},
        {win, "COM9", "9600", ResultOk, "COM9"},
        {win, "COM10", "9600", ResultOk, "\\\\.\\COM10"},
        {win, "COM12", "115200", ResultOk, "\\\\.\\COM12"},
        {win, "com256", "1200", ResultOk, "\\\\.\\COM256"},
        // The baud rate is read like atoi; the port string must be COM and
        // digits, so that a stray character never opens some other port.
        {win, "COM5", " +57600x", ResultOk, "COM5"},
        {win, "COM 7", "9600", ErrParameter, ""},
        {win, "COM+5", "9600", ErrParameter, ""},
        {win, "COM3x", "9600", ErrParameter, ""},
        {win, "LPT2", "9600", ErrParameter, ""},
        {win, "COM0", "9600", ErrParameter, ""},
        {win, "COM257", "9600", ErrParameter, ""},
        {win, "COM-3", "9600", ErrParameter, ""},
        {win, "COM", "9600", ErrParameter, ""},
        {win, "CO3", "9600", ErrParameter, ""},
        {win, "", "9600", ErrParameter, ""},
        {win, "USB0", "9600", ErrParameter, ""},
        {win, "COM" + longNumber, "9600", ErrParameter, ""},
        // 2^32 + 3 must not wrap around to port 3.
        {win, "COM4294967299", "9600", ErrParameter, ""},
        // The port number is checked before the baud rate.
        {win, "COM0", "14400", ErrParameter, ""},
        {win, "COM3", "14400", ErrBaudRate, ""},
        {win, "COM3", "12345", ErrBaudRate, ""},
        {win, "COM3", "", ErrBaudRate, ""},
        {win, "COM3", "4294976896", ErrBaudRate, ""},  // 2^32 + 9600
        {win, "/dev/pts/4", "9600", ErrParameter, ""},
        {posix, "COM1", "9600", ResultOk, "/dev/ttyS0"},
        {posix, "COM12", "19200", ResultOk, "/dev/ttyS11"},
        {posix, "/dev/pts/4", "115200", ResultOk, "/dev/pts/4"},
        {posix, "/dev/pts/4", "14400", ErrBaudRate, ""},
        {posix, "COM0", "9600", ErrParameter, ""},
    };
    // Each row gets a rig of its own, so opened holds the attempts of that row alone and can be
    // compared with exactly one entry.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE("port '" + c.port + "' param '" + c.param + "'");
        Rig rig(c.port, c.param, c.style);
        EXPECT_EQ(rig.reader->Open(), c.result);
        if (c.path.empty()) {
            // The return code alone would not show that the strings are checked before the system
            // is asked; an empty list of opened paths does.
            EXPECT_TRUE(rig.script->opened.empty());
            EXPECT_EQ(rig.reader->IsOpen(), 0);
            EXPECT_EQ(rig.reader->GetHandle(), kInvalidHandle);
        } else {
            // ASSERT rather than EXPECT, because the next line indexes the list. A failure here
            // leaves the test function, so the remaining rows are not run.
            ASSERT_EQ(rig.script->opened.size(), 1u);
            EXPECT_EQ(rig.script->opened[0], c.path);
            EXPECT_EQ(rig.reader->IsOpen(), 1);
        }
    }
}

TEST(SerialComReader, OpenSetsEightNoneOneBinaryWithoutSoftwareFlowAndTheOpenTimeouts) {
    Rig rig("COM3", "9600");
    EXPECT_EQ(rig.reader->GetTransportType(), 0);
    // The transport type and the invalid handle can be asked for before Open.
    EXPECT_EQ(rig.reader->GetHandle(), kInvalidHandle);
    ASSERT_EQ(rig.reader->Open(), ResultOk);

    // The settings are optional and stay empty until the reader writes some, so this must hold
    // before the reference below is taken.
    ASSERT_TRUE(rig.script->written.has_value());
    const SerialLineSettings& line = *rig.script->written;
    EXPECT_EQ(line.baudRate, 9600u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, Parity::None);
    EXPECT_EQ(line.stopBits, StopBits::One);
    EXPECT_TRUE(line.binary);
    EXPECT_FALSE(line.softwareFlowOut);
    EXPECT_FALSE(line.softwareFlowIn);

    // Opening sets the time-outs exactly once. The 35 ms read total is the short wait of a freshly
    // opened port, and it stays in force until SetTimeout is called.
    ASSERT_EQ(rig.script->timeouts.size(), 1u);
    EXPECT_EQ(rig.script->timeouts[0].intervalMs, 10u);
    EXPECT_EQ(rig.script->timeouts[0].readTotalConstantMs, 35u);
    EXPECT_EQ(rig.script->timeouts[0].writeTotalConstantMs, 20u);
    // At least one purge is required, so that bytes left from before the open are not taken for an
    // answer; the exact count is left open.
    EXPECT_GE(rig.script->purges, 1);
    EXPECT_EQ(rig.reader->GetHandle(), kFakeHandle);
}

// Each row makes one step of opening fail. Only a failing system open answers ErrPortInit; the
// three setup steps after it share ErrPortSetup, and there the port that was already opened has to
// be closed again.
TEST(SerialComReader, OpenFailuresAnswerTheirCodeAndLeaveThePortClosed) {
    struct Case {
        const char* name;
        // Pointer to the script's flag for the failing step, which lets the table name a step
        // without a branch for each one.
        bool PortScript::*failure;
        int32_t result;
    };
    const Case cases[] = {
        {"open", &PortScript::openFails, ErrPortInit},
        {"read settings", &PortScript::getFails, ErrPortSetup},
        {"write settings", &PortScript::setFails, ErrPortSetup},
        {"time-outs", &PortScript::timeoutsFail, ErrPortSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("COM3", "9600");
        (*rig.script).*c.failure = true;
        EXPECT_EQ(rig.reader->Open(), c.result);
        // Checked on both sides: the system port is really closed, and the reader also says so
        // below.
        EXPECT_FALSE(rig.script->open);
        EXPECT_EQ(rig.reader->IsOpen(), 0);
        EXPECT_EQ(rig.reader->GetHandle(), kInvalidHandle);
    }
}

TEST(SerialComReader, ReopenClosesFirstAndAnswersPortCloseWhenThatFails) {
    Rig rig("COM3", "9600");
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    // The second Open closed the first port once and then opened anew, hence one close and two
    // opens.
    EXPECT_EQ(rig.script->closes, 1);
    EXPECT_EQ(rig.script->opened.size(), 2u);

    rig.script->closeFails = true;
    EXPECT_EQ(rig.reader->Open(), ErrPortClose);
    // Still two: when the old port cannot be closed, Open stops there and makes no third attempt.
    // The reader keeps the port it had, so IsOpen stays 1.
    EXPECT_EQ(rig.script->opened.size(), 2u);
    EXPECT_EQ(rig.reader->IsOpen(), 1);
}

TEST(SerialComReader, CloseReportsRefusalAndFollowsWhatThePortReallyIs) {
    {
        Rig rig("COM3", "9600");
        EXPECT_EQ(rig.reader->Close(), ResultOk) << "closing a closed port";
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        EXPECT_EQ(rig.reader->Close(), ResultOk);
        EXPECT_EQ(rig.reader->IsOpen(), 0);
        EXPECT_EQ(rig.reader->GetHandle(), kInvalidHandle);
    }
    // A refused close can end in two ways: the system keeps the handle, or it reports an error and
    // has released the descriptor all the same. The code is ErrPortClose in both, but IsOpen and
    // GetHandle must follow the real state, or the reader would go on using a descriptor it no
    // longer owns.
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "descriptor released anyway" : "handle kept");
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        rig.script->closeFails = true;
        rig.script->failedCloseReleases = released;
        EXPECT_EQ(rig.reader->Close(), ErrPortClose);
        EXPECT_EQ(rig.reader->IsOpen(), released ? 0 : 1);
        EXPECT_EQ(rig.reader->GetHandle(), released ? kInvalidHandle : kFakeHandle);
    }
}

TEST(SerialComReader, DestructionClosesThePort) {
    Rig rig("COM3", "9600");
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    rig.reader.reset();
    EXPECT_FALSE(rig.script->open);
}

// Two values are kept apart here. GetTimeout answers the largest value ever set, while the port
// gets the latest one: after 800, 5500 and 1000 the reader reports 5500 and the port waits 1000
// ms.
TEST(SerialComReader, SetTimeoutKeepsTheLargestButGivesThePortTheNewValue) {
    Rig rig("COM3", "9600");
    EXPECT_EQ(rig.reader->SetTimeout(800), 0);
    EXPECT_TRUE(rig.script->timeouts.empty()) << "a closed port has no time-outs to set";
    EXPECT_EQ(rig.reader->GetTimeout(), 800u);

    ASSERT_EQ(rig.reader->Open(), ResultOk);
    EXPECT_EQ(rig.reader->SetTimeout(5500), 0);
    EXPECT_EQ(rig.reader->SetTimeout(1000), 0);
    EXPECT_EQ(rig.reader->GetTimeout(), 5500u);
    // One entry from Open and one from each SetTimeout after it; the 800 set while closed added
    // none. Index 0 is therefore the open's own entry.
    ASSERT_EQ(rig.script->timeouts.size(), 3u);
    EXPECT_EQ(rig.script->timeouts[1].readTotalConstantMs, 5500u);
    EXPECT_EQ(rig.script->timeouts[2].readTotalConstantMs, 1000u);
    EXPECT_EQ(rig.script->timeouts[2].intervalMs, 10u);
    EXPECT_EQ(rig.script->timeouts[2].writeTotalConstantMs, 20u);

    // Opened again, the port starts over with the time-out of opening.
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    EXPECT_EQ(rig.script->timeouts.back().readTotalConstantMs, 35u);
    EXPECT_EQ(rig.reader->GetTimeout(), 5500u);
}

TEST(SerialComReader, ReadCollectsPiecesUntilTheBufferIsFull) {
    Rig rig("COM3", "9600");
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    // Pieces of one, two and three bytes make up the six wanted, so each must be stored behind the
    // one before it.
    rig.script->reads = {{true, {0x02}}, {true, {0x00, 0x05}}, {true, {0xC0, 0x31, 0x7F}}};
    Bytes data(6, 0xEE);
    EXPECT_EQ(rig.reader->Read(data, 5500), ResultOk);
    EXPECT_EQ(data, (Bytes{0x02, 0x00, 0x05, 0xC0, 0x31, 0x7F}));
}

// A script with no steps left acts as a silent device. A failed system read answers ErrPortIo even
// when bytes came before it, while a frame that merely stops short is a time-out.
TEST(SerialComReader, ReadEndsWithTimeoutOrPortIoAndLeavesTheBufferAlone) {
    struct Case {
        const char* name;
        std::deque<ReadStep> steps;
        int32_t result;
    };
    const Case cases[] = {
        {"silent device", {}, ErrTimeout},
        {"part of a frame", {{true, {0x02, 0x00}}}, ErrTimeout},
        {"system failure", {{false, {}}}, ErrPortIo},
        {"failure after a part", {{true, {0x02}}, {false, {}}}, ErrPortIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        rig.script->reads = c.steps;
        Bytes data(4, 0xEE);
        EXPECT_EQ(rig.reader->Read(data, 5500), c.result);
        // The filler is intact even where some bytes had arrived: a failed read hands over
        // nothing, so callers never see half a frame.
        EXPECT_EQ(data, Bytes(4, 0xEE));
    }

    Rig rig("COM3", "9600");
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    Bytes nothing;
    // An empty buffer answers ErrTimeout, not ResultOk, and does so without a single system read.
    EXPECT_EQ(rig.reader->Read(nothing, 5500), ErrTimeout);
    EXPECT_EQ(rig.script->readCalls, 0);
}

// A device that sends its answer a byte at a time, each byte 100 ms after the
// last: every system read ends with its byte once the gap between bytes has
// passed, and must wait only for what is left of the one read time-out.
TEST(SerialComReader, ATricklingDeviceGetsOneReadTimeoutForTheWholeBuffer) {
    constexpr uint32_t kTimeoutMs = 5500;
    constexpr uint32_t kGapMs = 100;
    struct Case {
        const char* name;
        std::size_t wanted;
        // The time-out and the bytes' own time at 9600 baud (1.04 ms each).
        uint32_t limitMs;
        int32_t result;
        std::size_t reads;  // system reads made, one byte each
    };
    // The limit is the time-out plus the bytes' line time rounded up: 50 bytes take 52.08 ms, so
    // 5553. For 150 bytes it is 5657: after 56 reads 5600 ms are gone, the 57th starts with 57 ms
    // left and is the last.
    const Case cases[] = {
        {"done within the time-out", 50, kTimeoutMs + 53, ResultOk, 50},
        {"the last byte at the time-out", 55, kTimeoutMs + 58, ResultOk, 55},
        {"more than the time-out holds", 150, kTimeoutMs + 157, ErrTimeout, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        // Opening leaves the port at 35 ms, which is shorter than the 100 ms gap between bytes.
        rig.reader->SetTimeout(kTimeoutMs);
        for (std::size_t i = 0; i < c.wanted; ++i)
            rig.script->reads.push_back({true, {static_cast<uint8_t>(i)}, kGapMs});

        Bytes data(c.wanted, 0xEE);
        Bytes expected = data;
        // On success the bytes are the counting values scripted above; on a time-out the expected
        // buffer stays all filler.
        if (c.result == ResultOk) std::iota(expected.begin(), expected.end(), uint8_t{0});
        EXPECT_EQ(rig.reader->Read(data, kTimeoutMs), c.result);
        EXPECT_EQ(data, expected);
        std::vector<uint32_t> limits;
        // Each read may wait only for what the earlier ones left over: 5553, 5453 and so on down
        // to 653 for the 50-byte row.
        for (std::size_t i = 0; i < c.reads; ++i) limits.push_back(c.limitMs - static_cast<uint32_t>(i) * kGapMs);
        EXPECT_EQ(rig.script->readConstants, limits);

        // The next read waits the whole time-out again (and its byte's time).
        rig.script->reads = {{true, {0x01}, 0}};
        Bytes one(1);
        EXPECT_EQ(rig.reader->Read(one, kTimeoutMs), ResultOk);
        // One byte's 1.04 ms is rounded up to 2.
        EXPECT_EQ(rig.script->readConstants.back(), kTimeoutMs + 2);
    }
}

TEST(SerialComReader, WriteSendsEverythingInPiecesOrEndsWithPortIo) {
    const Bytes frame{0x02, 0x00, 0x03, 0xC0, 0x10, 0x05, 0xD6, 0x03};
    {
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        rig.script->writeMode = WriteMode::Chunks;
        EXPECT_EQ(rig.reader->Write(frame), ResultOk);
        EXPECT_EQ(rig.script->sent, frame);
        // Eight bytes need three system writes, so Write has to carry on behind what each call
        // took; comparing sent with the frame shows nothing was skipped or repeated.
        EXPECT_EQ(rig.script->writeCalls, 3);
    }
    {
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        rig.script->writeMode = WriteMode::Fail;
        EXPECT_EQ(rig.reader->Write(frame), ErrPortIo);
    }
    {
        // Every call "succeeds" and moves nothing: the write must still end.
        Rig rig("COM3", "9600");
        ASSERT_EQ(rig.reader->Open(), ResultOk);
        rig.script->writeMode = WriteMode::Nothing;
        EXPECT_EQ(rig.reader->Write(frame), ErrPortIo);
        // How often Write retries without progress is left open; it only has to try and then give
        // up.
        EXPECT_GE(rig.script->writeCalls, 1);
    }
}

TEST(SerialComReader, ReadAndWriteOnAClosedPortAnswerPortNotOpen) {
    Rig rig("COM3", "9600");
    Bytes data(3);
    EXPECT_EQ(rig.reader->Read(data, 35), ErrPortNotOpen);
    EXPECT_EQ(rig.reader->Write(Bytes{1, 2}), ErrPortNotOpen);
    // Neither count can be negative, so a sum of zero means that neither call reached the system
    // port.
    EXPECT_EQ(rig.script->readCalls + rig.script->writeCalls, 0);
}

TEST(SerialComReader, PurgeAnswersWhetherThePortDidIt) {
    Rig rig("COM3", "9600");
    ASSERT_EQ(rig.reader->Open(), ResultOk);
    // Purge answers a flag, 1 for done and 0 for refused, and not one of the result codes that
    // Read and Write return.
    EXPECT_EQ(rig.reader->Purge(), 1);
    rig.script->purgeWorks = false;
    EXPECT_EQ(rig.reader->Purge(), 0);
}

}  // namespace
}  // namespace zt
