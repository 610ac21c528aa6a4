// The driver's entry points as pcscd calls them: the shared library loaded
// with dlopen, a ztsim reader on a pseudo-terminal behind it.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/ztsim_process.h"

namespace {

// Every reader the driver opens in this program traces into one file: the
// library reads the variable once, at its first open.
std::string traceFile() { return ::testing::TempDir() + "zt_ifd_trace_" + std::to_string(getpid()); }

// The global environment's SetUp runs before the first test, so the variable is in place before
// the driver's first open, the one moment it is read. Setting it inside a single test would come
// too late once another test had opened a reader.
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("ZTREADER_TRACE", traceFile().c_str(), 1); }
    void TearDown() override { std::remove(traceFile().c_str()); }
};
// Registered during static initialisation, which is before main starts the tests. The framework
// takes ownership of the pointer and deletes it, so nothing here may.
const auto* const kTrace = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

// The library handle with one pointer for each entry point the tests call. The pointers are null
// until bind() fills them, and they hold only while the library is loaded.
struct Driver {
    void* library = nullptr;
    RESPONSECODE (*createChannelByName)(DWORD, LPSTR) = nullptr;
    RESPONSECODE (*closeChannel)(DWORD) = nullptr;
    RESPONSECODE (*getCapabilities)(DWORD, DWORD, PDWORD, PUCHAR) = nullptr;
    RESPONSECODE (*setProtocolParameters)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR) = nullptr;
    RESPONSECODE (*powerIcc)(DWORD, DWORD, PUCHAR, PDWORD) = nullptr;
    RESPONSECODE (*transmitToIcc)(DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD, PSCARD_IO_HEADER) = nullptr;
    RESPONSECODE (*iccPresence)(DWORD) = nullptr;
    RESPONSECODE (*control)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD) = nullptr;

    // Function is deduced from the member passed in, so the cast takes its type from the
    // declaration above; a signature that differs from the library's would not be noticed here.
    // The ASSERT returns from bind() alone: SetUp goes on to the next symbol, but the fatal
    // failure keeps the test body from running.
    template <class Function>
    void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(library, name));
        ASSERT_NE(function, nullptr) << name;
    }
};

class IfdHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's undefined symbols at load, so one that is missing fails
        // here with a dlerror text and not in the middle of a test. RTLD_LOCAL keeps its symbols
        // out of the global scope, hence the lookup by name below.
        driver_.library = dlopen(ZT_IFD_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(driver_.library, nullptr) << dlerror();
        driver_.bind(driver_.createChannelByName, "IFDHCreateChannelByName");
        driver_.bind(driver_.closeChannel, "IFDHCloseChannel");
        driver_.bind(driver_.getCapabilities, "IFDHGetCapabilities");
        driver_.bind(driver_.setProtocolParameters, "IFDHSetProtocolParameters");
        driver_.bind(driver_.powerIcc, "IFDHPowerICC");
        driver_.bind(driver_.transmitToIcc, "IFDHTransmitToICC");
        driver_.bind(driver_.iccPresence, "IFDHICCPresence");
        driver_.bind(driver_.control, "IFDHControl");
        // The simulator must be up before a test opens a channel, because its path becomes part of
        // the reader name. The scripted answer 1122334455667788 9000 is what the tests expect back
        // from 00 84 00 00 08: eight data bytes and the status word, 10 bytes in all.
        ASSERT_TRUE(sim_.Start({"--serial", "ZTIFD00000000007", "--device-version", "ZT-RP V2.17", "--cpu", "0", "--apdu",
                                "0:0084000008=11223344556677889000", "--mifare"}))
            << sim_.Error();
        name_ = sim_.Path() + ":115200";
    }
    // Runs after a failed SetUp too, hence the null check. The simulator is a member and is
    // destroyed after this, so the library is closed while its reader still exists.
    void TearDown() override {
        if (driver_.library) dlclose(driver_.library);
    }

    RESPONSECODE open(DWORD lun) { return driver_.createChannelByName(lun, name_.data()); }
    // Reads a four-byte attribute sent low byte first: 05 01 00 00 is 0x105, or 261. A failed call
    // or another length gives 0, which no expectation in this program uses, so it shows as a
    // mismatch. The cast on the top byte keeps a value of 0x80 or more from being shifted into the
    // sign bit of an int.
    uint32_t number(DWORD lun, DWORD tag) {
        UCHAR value[8] = {};
        DWORD length = sizeof value;
        if (driver_.getCapabilities(lun, tag, &length, value) != IFD_SUCCESS || length != 4) return 0;
        return value[0] | value[1] << 8 | value[2] << 16 | static_cast<uint32_t>(value[3]) << 24;
    }
    RESPONSECODE powerUp(DWORD lun) {
        UCHAR atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        return driver_.powerIcc(lun, IFD_POWER_UP, atr, &atrLength);
    }
    RESPONSECODE powerDown(DWORD lun) {
        UCHAR atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        return driver_.powerIcc(lun, IFD_POWER_DOWN, atr, &atrLength);
    }
    RESPONSECODE protocol(DWORD lun, DWORD protocol) { return driver_.setProtocolParameters(lun, protocol, 0, 0, 0, 0); }
    // The length the driver reports counts the closing NUL, which is cut off here: "ztReader"
    // comes as 9 bytes and is returned as 8 characters. A refusal or an empty value gives "?", and
    // the check on 0 also keeps length - 1 from wrapping round.
    std::string text(DWORD lun, DWORD tag) {
        UCHAR value[64] = {};
        DWORD length = sizeof value;
        if (driver_.getCapabilities(lun, tag, &length, value) != IFD_SUCCESS || length == 0) return "?";
        return std::string(reinterpret_cast<char*>(value), length - 1);
    }
    // room goes in as the capacity and comes back as the length written, so response ends up
    // holding just what the driver reported, also after an error. The default of 258 fits 256 data
    // bytes and the status word. The APDU is taken by value because the entry point wants a
    // pointer to non-const bytes.
    RESPONSECODE transmit(DWORD lun, std::vector<UCHAR> apdu, std::vector<UCHAR>& response, DWORD room = 258) {
        response.assign(room, 0);
        SCARD_IO_HEADER pci{SCARD_PROTOCOL_T0, 0};
        const RESPONSECODE code = driver_.transmitToIcc(lun, pci, apdu.data(), static_cast<DWORD>(apdu.size()),
                                                        response.data(), &room, nullptr);
        response.resize(room);
        return code;
    }

    Driver driver_;
    zt::test::ZtsimProcess sim_;
    std::string name_;
};

TEST_F(IfdHandler, AReaderWithItsSlotsCardsAndAttributes) {
    // The upper half of a LUN numbers the reader and the lower half its slot: 0x00010000 is slot 0
    // of reader 1, and 0x00010001 is slot 1 of the same reader.
    ASSERT_EQ(open(0x00010000), IFD_SUCCESS);
    UCHAR value[64] = {};
    DWORD length = sizeof value;
    ASSERT_EQ(driver_.getCapabilities(0x00010000, TAG_IFD_SLOTS_NUMBER, &length, value), IFD_SUCCESS);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(value[0], 7);
    // length is both capacity and result, so it has to be set again before each call; the slot
    // count has just left it at 1.
    length = sizeof value;
    // Asked on LUN 0, for which this test has opened no channel, so the answer cannot depend on an
    // open reader.
    ASSERT_EQ(driver_.getCapabilities(0, TAG_IFD_SIMULTANEOUS_ACCESS, &length, value), IFD_SUCCESS);
    EXPECT_GT(value[0], 1);
    EXPECT_EQ(text(0x00010000, SCARD_ATTR_VENDOR_NAME), "ztReader");
    EXPECT_EQ(text(0x00010000, SCARD_ATTR_VENDOR_IFD_TYPE), "RP reader");
    EXPECT_EQ(text(0x00010000, SCARD_ATTR_VENDOR_IFD_SERIAL_NO), "ZTIFD00000000007");
    // The version as the DWORD applications read: 0xMMmmbbbb.
    length = sizeof value;
    ASSERT_EQ(driver_.getCapabilities(0x00010000, SCARD_ATTR_VENDOR_IFD_VERSION, &length, value), IFD_SUCCESS);
    ASSERT_EQ(length, 4u);
    // The simulator was started as V2.17: major 2 is 0x02, minor 17 is 0x11, and the lower 16 bits
    // stay zero, which makes 0x02110000.
    EXPECT_EQ(value[0] | value[1] << 8 | value[2] << 16 | static_cast<uint32_t>(value[3]) << 24, 0x02110000u);
    length = sizeof value;
    EXPECT_EQ(driver_.getCapabilities(0x00010000, 0x7777, &length, value), IFD_ERROR_TAG);

    // The contact card.
    EXPECT_EQ(driver_.iccPresence(0x00010000), IFD_ICC_PRESENT);
    UCHAR atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    ASSERT_EQ(driver_.powerIcc(0x00010000, IFD_POWER_UP, atr, &atrLength), IFD_SUCCESS);
    EXPECT_EQ(atrLength, 12u);
    length = sizeof value;
    // The ATR read as an attribute has to be the same bytes the power-up returned, not merely the
    // same length.
    ASSERT_EQ(driver_.getCapabilities(0x00010000, TAG_IFD_ATR, &length, value), IFD_SUCCESS);
    EXPECT_EQ(std::vector<UCHAR>(value, value + length), std::vector<UCHAR>(atr, atr + atrLength));
    EXPECT_EQ(driver_.setProtocolParameters(0x00010000, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_SUCCESS);
    EXPECT_EQ(driver_.setProtocolParameters(0x00010000, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_PROTOCOL_NOT_SUPPORTED);
    std::vector<UCHAR> response;
    ASSERT_EQ(transmit(0x00010000, {0x00, 0x84, 0x00, 0x00, 0x08}, response), IFD_SUCCESS);
    EXPECT_EQ(response, (std::vector<UCHAR>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00}));
    // The answer needs 10 bytes and gets room for 4. Nothing is delivered in part: the reported
    // length is 0, so the response comes back empty.
    EXPECT_EQ(transmit(0x00010000, {0x00, 0x84, 0x00, 0x00, 0x08}, response, 4), IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(response.empty());
    EXPECT_EQ(driver_.powerIcc(0x00010000, IFD_POWER_DOWN, atr, &atrLength), IFD_SUCCESS);
    EXPECT_EQ(atrLength, 0u);

    // The field, through the channel pcscd opens for slot 1.
    ASSERT_EQ(open(0x00010001), IFD_SUCCESS);
    EXPECT_EQ(driver_.iccPresence(0x00010001), IFD_ICC_PRESENT);
    // The power-down above left atrLength at 0; without this the field's power-up would be offered
    // no room for its ATR.
    atrLength = sizeof atr;
    ASSERT_EQ(driver_.powerIcc(0x00010001, IFD_POWER_UP, atr, &atrLength), IFD_SUCCESS);
    EXPECT_EQ(atrLength, 20u);
    EXPECT_EQ(driver_.setProtocolParameters(0x00010001, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
    ASSERT_EQ(transmit(0x00010001, {0xFF, 0xCA, 0x00, 0x00, 0x00}, response), IFD_SUCCESS);
    EXPECT_EQ(response, (std::vector<UCHAR>{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));

    // Starts at a value other than 0 so that the check below proves the driver wrote it even
    // though it refused the code.
    DWORD returned = 7;
    EXPECT_EQ(driver_.control(0x00010000, 0x42000001, nullptr, 0, nullptr, 0, &returned), IFD_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(returned, 0u);
    // The Part 10 feature list through the entry point; pointers that do not
    // fit their lengths are refused.
    UCHAR features[64];
    ASSERT_EQ(driver_.control(0x00010000, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, features, sizeof features, &returned),
              IFD_SUCCESS);
    // Five features of 6 bytes each: a tag, a length byte and a four-byte control code.
    EXPECT_EQ(returned, 30u);
    EXPECT_EQ(driver_.control(0x00010000, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, features, sizeof features, nullptr),
              IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(driver_.control(0x00010000, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 4, features, sizeof features, &returned),
              IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(driver_.control(0x00010000, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, nullptr, 64, &returned),
              IFD_COMMUNICATION_ERROR);
    // No channel was ever opened for reader 9. The count still holds 30 or a later value from the
    // calls above, so the check for 0 shows that this refusal resets it as well.
    EXPECT_EQ(driver_.control(0x00090000, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, features, sizeof features, &returned),
              IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(returned, 0u);

    // The reader stays open until the channel of its last slot closes.
    EXPECT_EQ(driver_.closeChannel(0x00010001), IFD_SUCCESS);
    EXPECT_EQ(driver_.iccPresence(0x00010000), IFD_ICC_PRESENT);
    EXPECT_EQ(driver_.closeChannel(0x00010000), IFD_SUCCESS);
    EXPECT_EQ(driver_.iccPresence(0x00010000), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(driver_.closeChannel(0x00010000), IFD_NO_SUCH_DEVICE);
}

// pcscd calls slots of one reader from their own threads; the reader's lock
// orders the frames.
TEST_F(IfdHandler, TwoSlotsAtOnceFromTwoThreads) {
    ASSERT_EQ(open(0x00030000), IFD_SUCCESS);
    ASSERT_EQ(open(0x00030001), IFD_SUCCESS);
    UCHAR atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    ASSERT_EQ(driver_.powerIcc(0x00030000, IFD_POWER_UP, atr, &atrLength), IFD_SUCCESS);
    // The first power-up replaced the capacity with the length of the contact card's ATR.
    atrLength = sizeof atr;
    ASSERT_EQ(driver_.powerIcc(0x00030001, IFD_POWER_UP, atr, &atrLength), IFD_SUCCESS);
    // Each counter is written by one thread and read after the joins, so neither needs to be
    // atomic.
    int contactFailures = 0;
    int fieldFailures = 0;
    std::thread contact([&] {
        std::vector<UCHAR> response;
        for (int round = 0; round < 30; ++round) {
            // The two slots answer with different lengths, 8 + 2 bytes here and 4 + 2 in the other
            // thread, so an answer handed to the wrong slot is counted as a failure.
            if (transmit(0x00030000, {0x00, 0x84, 0x00, 0x00, 0x08}, response) != IFD_SUCCESS || response.size() != 10)
                ++contactFailures;
        }
    });
    std::thread field([&] {
        std::vector<UCHAR> response;
        for (int round = 0; round < 30; ++round) {
            if (transmit(0x00030001, {0xFF, 0xCA, 0x00, 0x00, 0x00}, response) != IFD_SUCCESS || response.size() != 6)
                ++fieldFailures;
            // Looks at the other thread's slot, so that calls for one slot overlap as well as
            // calls for two.
            if (driver_.iccPresence(0x00030000) != IFD_ICC_PRESENT) ++fieldFailures;
        }
    });
    contact.join();
    field.join();
    EXPECT_EQ(contactFailures, 0);
    EXPECT_EQ(fieldFailures, 0);
    EXPECT_EQ(driver_.closeChannel(0x00030001), IFD_SUCCESS);
    EXPECT_EQ(driver_.closeChannel(0x00030000), IFD_SUCCESS);
}

// The longest command APDU of each slot: RP contact seats 261 bytes, DP
// ones 255, the DP field 252 (its front-end frame around the APDU); the RP
// field only answers pseudo-APDUs, short ones.
TEST_F(IfdHandler, MaxInputIsTheLongestCommandOfEachSlot) {
    zt::test::ZtsimProcess dp;
    ASSERT_TRUE(dp.Start({"--dp", "--cpu", "0=3B808131FE458B", "--mifare"})) << dp.Error();
    std::string dpName = dp.Path() + ":115200";
    ASSERT_EQ(driver_.createChannelByName(0x00050000, dpName.data()), IFD_SUCCESS);
    // Only slot 0 of each reader gets a channel; the limits of slots 1 and 2 are then asked
    // through the reader that channel opened.
    ASSERT_EQ(open(0x00040000), IFD_SUCCESS);
    struct Case {
        DWORD lun;
        uint32_t most;
    };
    // 261 is the longest short APDU: a header of 4 bytes, Lc, 255 data bytes and Le.
    const Case cases[] = {{0x00040000, 261}, {0x00040001, 261}, {0x00040002, 261},
                          {0x00050000, 255}, {0x00050001, 252}, {0x00050002, 255}};
    for (const Case& c : cases) EXPECT_EQ(number(c.lun, SCARD_ATTR_MAXINPUT), c.most) << std::hex << c.lun;
    EXPECT_EQ(driver_.closeChannel(0x00050000), IFD_SUCCESS);
    EXPECT_EQ(driver_.closeChannel(0x00040000), IFD_SUCCESS);
}

TEST_F(IfdHandler, AnApduTooLongOrTooShortForTheSlotHasItsOwnCode) {
    ASSERT_EQ(open(0x00060000), IFD_SUCCESS);
    ASSERT_EQ(powerUp(0x00060000), IFD_SUCCESS);
    std::vector<UCHAR> response;
    std::vector<UCHAR> longest = {0x00, 0xD6, 0x00, 0x00, 0xFF};
    // 262 bytes is one more than an RP contact slot takes. The three-byte command after it lacks
    // even a full header of CLA, INS, P1 and P2.
    longest.resize(262, 0xAA);
    EXPECT_EQ(transmit(0x00060000, longest, response), IFD_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(transmit(0x00060000, {0x00, 0x84, 0x00}, response), IFD_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(response.empty());
    // Neither refusal may disturb the powered card: the next proper command is answered without a
    // new power-up.
    ASSERT_EQ(transmit(0x00060000, {0x00, 0x84, 0x00, 0x00, 0x08}, response), IFD_SUCCESS);
    EXPECT_EQ(response.size(), 10u);
    EXPECT_EQ(driver_.closeChannel(0x00060000), IFD_SUCCESS);
}

// pcscd powers an idle card down by itself. When the power-up of its next
// connect then fails before it reaches the driver (its presence check meets a
// line fault), it keeps the card marked powered and in use and only asks for
// the protocol, connect after connect: the refusal must make the next look
// fail, so that pcscd forgets the card and powers it again. A protocol the
// powered card does not offer leaves the looks alone.
TEST_F(IfdHandler, AProtocolAskedForACardPoweredDownMakesTheNextLookFail) {
    struct Case {
        DWORD lun;
        DWORD offered;
        DWORD other;
    };
    const Case cases[] = {{0x00080000, SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T1},
                          {0x00080001, SCARD_PROTOCOL_T1, SCARD_PROTOCOL_T0}};
    for (const Case& c : cases) {
        ASSERT_EQ(open(c.lun), IFD_SUCCESS);
        ASSERT_EQ(powerUp(c.lun), IFD_SUCCESS);
        EXPECT_EQ(protocol(c.lun, c.offered), IFD_SUCCESS);
        EXPECT_EQ(powerDown(c.lun), IFD_SUCCESS);
        // This refusal arms one failing look. The first iccPresence below uses it up and the
        // second finds the card again, so the order of these three calls matters.
        EXPECT_EQ(protocol(c.lun, c.offered), IFD_PROTOCOL_NOT_SUPPORTED) << std::hex << c.lun;
        EXPECT_EQ(driver_.iccPresence(c.lun), IFD_COMMUNICATION_ERROR) << std::hex << c.lun;
        EXPECT_EQ(driver_.iccPresence(c.lun), IFD_ICC_PRESENT);
        ASSERT_EQ(powerUp(c.lun), IFD_SUCCESS);
        EXPECT_EQ(protocol(c.lun, c.offered), IFD_SUCCESS);
        // The card is powered this time, so the same refusal code must not arm a failing look; the
        // presence check that follows tells the two cases apart.
        EXPECT_EQ(protocol(c.lun, c.other), IFD_PROTOCOL_NOT_SUPPORTED);
        EXPECT_EQ(driver_.iccPresence(c.lun), IFD_ICC_PRESENT) << std::hex << c.lun;
    }
    EXPECT_EQ(driver_.closeChannel(0x00080001), IFD_SUCCESS);
    EXPECT_EQ(driver_.closeChannel(0x00080000), IFD_SUCCESS);
}

TEST_F(IfdHandler, ReadersTheDriverOpensAreTracedWhenTheVariableNamesAFile) {
    ASSERT_EQ(open(0x00070000), IFD_SUCCESS);
    ASSERT_EQ(powerUp(0x00070000), IFD_SUCCESS);
    EXPECT_EQ(driver_.closeChannel(0x00070000), IFD_SUCCESS);
    std::ifstream trace(traceFile());
    std::stringstream lines;
    // If the file is missing nothing is copied and the string stays empty, so the searches below
    // fail instead of crashing. The path of this test's simulator is part of the search because
    // the trace file is shared by the whole program.
    lines << trace.rdbuf();
    EXPECT_NE(lines.str().find(" " + sim_.Path() + " > "), std::string::npos) << lines.str();
    EXPECT_NE(lines.str().find(" " + sim_.Path() + " < "), std::string::npos);
}

TEST_F(IfdHandler, ANameOfNoFormOrWithoutAReaderIsRefused) {
    for (const char* name : {"COM3", "/dev/pts/999999:115200", "USB0", "usb:10c4/82cd:libudev:0:/dev/bus/usb/999/999"}) {
        // The entry point takes a pointer to non-const characters, so each literal is copied into
        // a string of its own.
        std::string copy = name;
        EXPECT_EQ(driver_.createChannelByName(0x00020000, copy.data()), IFD_COMMUNICATION_ERROR) << name;
    }
    // The four failed opens all used this LUN; none of them may leave a reader registered under
    // it.
    EXPECT_EQ(driver_.iccPresence(0x00020000), IFD_NO_SUCH_DEVICE);
}

}  // namespace
