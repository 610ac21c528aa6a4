// ztsim --dp on a pseudo-terminal: the cards, PIN entries and faults of its
// command line reach the DP reader it serves, spoken to through the serial
// transport and the DP frame protocol.
#include <gtest/gtest.h>

#if __has_include(<termios.h>)

#include <string>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol_ztdp.h"
#include "readerimpl/com_reader.h"
#include "support/dp_frames.h"
#include "support/ztsim_process.h"

namespace zt {
namespace {

using reader::command::Command;

// Five leading bytes shared by several requests. It is sent as it stands or extended through
// `after`.
const Bytes kReader{0x80, 0x00, 0x00, 0x00, 0x00};

// `head` is taken by value, so a shared constant such as `kReader` stays unchanged.
Bytes after(Bytes head, const Bytes& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

// The chip's answer bytes inside a tunnel answer (acknowledgement, header,
// TFI and response code skipped; DCS and postamble dropped).
Bytes chipAnswer(const Bytes& tunnel) {
    // 6 bytes of acknowledgement, 5 of header and 2 of TFI and response code make the 13 skipped
    // in front; 2 more go at the end. Anything below 15 bytes, such as a bare six-byte refusal,
    // gives an empty result instead of a reversed range.
    if (tunnel.size() < 15) return {};
    return Bytes(tunnel.begin() + 13, tunnel.end() - 2);
}

class SimDpZtsim : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options) {
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        // The port is built here and not in the fixture's constructor because the path comes from
        // the process just started.
        port = std::make_unique<reader::readerimpl::ComReader>(sim.Path(), "115200");
        ASSERT_EQ(port->Open(), ResultOk);
        port->SetTimeout(2000);
    }
    // Sends one command and overwrites `response` whatever the result, so nothing from an earlier
    // call remains in it.
    int32_t run(uint8_t code, const Bytes& request, Bytes& response) {
        Command command(code, request);
        const int32_t result = protocol.Exchange(command, *port);
        response = command.response;
        return result;
    }

    // Declared before `port`, so the serial port is destroyed before the process that serves its
    // other end.
    test::ZtsimProcess sim;
    std::unique_ptr<reader::readerimpl::ComReader> port;
    reader::protocol::ProtocolZTDP protocol;
};

TEST_F(SimDpZtsim, ServesWhatItsCommandLineNames) {
    // An `--apdu` value names a seat or the field, then the command and its answer in hex. The
    // trailing 1 in `--status` and `--chip-fault` limits each to one use.
    start({"--dp", "--device-version", "DP-PTY 1.0", "--cpu", "0", "--apdu", "0:00A40000023F00=9000", "--mifare",
           "A1B2C3D4", "--ats", "0578807002", "--apdu", "field:0084000004=112233449000", "--memory", "sle4442",
           "--pin", "2468", "--status", "04:B7:1", "--chip-fault", "nack:52:1"});
    Bytes answer;
    ASSERT_EQ(run(0xB0, after(kReader, {0x00, 0x12}), answer), ResultOk);
    EXPECT_EQ(answer, (Bytes{'D', 'P', '-', 'P', 'T', 'Y', ' ', '1', '.', '0'}));
    // The forced status 04 is spent on the first 0xB7; the same request then succeeds.
    EXPECT_EQ(run(0xB7, {0x80, 0x00, 0x00, 0x01, 0x90, 0x00, 0x10}, answer), 4);
    EXPECT_EQ(run(0xB7, {0x80, 0x00, 0x00, 0x01, 0x90, 0x00, 0x10}, answer), ResultOk);

    ASSERT_EQ(run(0x20, {0x20, 0x00, 0x00, 0x00, 0x00}, answer), ResultOk);
    // A block of two zero bytes, the length 7, the APDU and an XOR check: 07 ^ A4 ^ 02 ^ 3F = 9E.
    // The answer is built alike, with 02 ^ 90 = 92.
    const Bytes select{0x00, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x9E};
    ASSERT_EQ(run(0x21, after({0x20, 0x00, 0x00, 0x00, 0x00}, select), answer), ResultOk);
    EXPECT_EQ(answer, (Bytes{0x00, 0x00, 0x02, 0x90, 0x00, 0x92}));

    ASSERT_EQ(run(0xF0, after(kReader, test::chipFrame({0x4A, 0x01, 0x00})), answer), ResultOk);
    // One target with number 1, then 00 04, 08, the UID behind its length 4, and the ATS, whose
    // first byte 05 counts itself.
    EXPECT_EQ(chipAnswer(answer),
              (Bytes{0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0x05, 0x78, 0x80, 0x70, 0x02}));
    ASSERT_EQ(run(0xF0, after(kReader, test::chipFrame({0x40, 0x01, 0x00, 0x84, 0x00, 0x00, 0x04})), answer),
              ResultOk);
    EXPECT_EQ(chipAnswer(answer), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    // The refusal is the chip's and not the reader's, so the exchange succeeds and the six refusal
    // bytes arrive as its data.
    ASSERT_EQ(run(0xF0, after(kReader, test::chipFrame({0x52, 0x01})), answer), ResultOk);
    EXPECT_EQ(answer, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));

    ASSERT_EQ(run(0x67, {0x79, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, answer), ResultOk);
    EXPECT_EQ(answer, (Bytes{0x03}));
    ASSERT_EQ(run(0xCC, kReader, answer), ResultOk);
    // The typed PIN comes back as a two-byte length followed by its digits as characters.
    EXPECT_EQ(answer, (Bytes{0x00, 0x04, '2', '4', '6', '8'}));
}

TEST_F(SimDpZtsim, LineFaultsAndSilence) {
    start({"--dp", "--device-version", "DP-LINE", "--fault", "wrong-check:B0:1", "--fault", "trailing:B9:1", "--fault",
           "silent:DF"});
    // What the exchange after the broken one finds the line in step by.
    protocol.knownVersion = "DP-LINE";
    Bytes answer;
    EXPECT_EQ(run(0xB0, after(kReader, {0x00, 0x12}), answer), ErrFrameFormat);
    EXPECT_EQ(run(0xB0, after(kReader, {0x00, 0x12}), answer), ResultOk);
    EXPECT_EQ(run(0xB9, kReader, answer), ResultOk);
    EXPECT_EQ(run(0xB9, kReader, answer), ResultOk);  // the trailing bytes were discarded
    port->SetTimeout(100);
    EXPECT_EQ(run(0xDF, kReader, answer), ErrTimeout);
}

}  // namespace
}  // namespace zt

#endif
