// The PC/SC driver's entry points as pcscd calls them, over a fuzzed reader
// of either generation. The first input byte picks the reader (bit 0: a DP
// reader on USB; otherwise an RP reader, on USB with bit 1, else on a serial
// line). Its answers to the open and to the identity questions the driver
// asks follow; then, until the input ends, an operation byte picks the next
// entry point of the table, which takes its arguments from the input: a LUN
// byte (the slot, and in bit 7 a reader the driver does not serve), APDUs as
// they stand, capability tags of the driver's table or of the input's
// choice, control codes of the driver's feature list (PC/SC Part 10) or of
// the input's choice, the room of the caller's buffers, each buffer on the
// heap with exactly that room. The device's answers follow in the order the
// commands go out. Channel names are also taken apart over a made-up sysfs
// tree with one simulated HID reader.
extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "harness/bounded.h"
#include "harness/fuzzed_session.h"
#include "harness/scratch.h"
#include "harness/seeds.h"
#include "hid_sim.h"
#include "protocol/protocol.h"

namespace zt::fuzz {
namespace {

constexpr DWORD kReader = 0x00010000;
constexpr DWORD kOtherReader = 0x00020000;
// One slot beyond the most a reader has, so that a slot of none is tried.
constexpr std::size_t kSlots = 8;
constexpr uint8_t kOtherReaderBit = 0x80;
constexpr int kMostOperations = 32;
constexpr std::size_t kMostApdu = 300;
constexpr std::size_t kMostAnswer = 600;
constexpr std::size_t kMostCapability = 64;

struct Line {
    const char* port;  // the route of the fuzzed device
    const char* name;  // the name pcscd hands the driver
};
constexpr Line kRpSerial{"/dev/ttyZTFUZZ", "/dev/ttyZTFUZZ:115200"};
constexpr Line kRpUsb{"USB1", "USB1"};
constexpr Line kDpUsb{"USB2", "USB2"};
constexpr uint8_t kLineDp = 0x01;
constexpr uint8_t kLineRpUsb = 0x02;

// The capability tags pcscd asks, the driver's own and some it refuses.
constexpr DWORD kTags[] = {
    TAG_IFD_ATR,
    SCARD_ATTR_ATR_STRING,
    TAG_IFD_SLOTS_NUMBER,
    TAG_IFD_SIMULTANEOUS_ACCESS,
    TAG_IFD_THREAD_SAFE,
    TAG_IFD_SLOT_THREAD_SAFE,
    SCARD_ATTR_VENDOR_NAME,
    SCARD_ATTR_VENDOR_IFD_TYPE,
    SCARD_ATTR_VENDOR_IFD_VERSION,
    SCARD_ATTR_VENDOR_IFD_SERIAL_NO,
    SCARD_ATTR_MAXINPUT,
    TAG_IFD_POLLING_THREAD_WITH_TIMEOUT,
};
constexpr uint8_t kRawTag = 0xFF;  // the tag or code choice that reads one from the input
// A record of the feature list: tag, length 4, control code (high byte first).
constexpr std::size_t kFeatureRecord = 6;

// A sysfs tree with one USB device (bus 1, device 2) whose interface 0 has
// the HID node of the simulated reader, and that reader.
struct HotplugWorld {
    pcsc::SystemPaths paths;
    sim::ScopedSimHid hid;

    HotplugWorld() {
        namespace fs = std::filesystem;
        const fs::path device = fs::path(ScratchDirectory()) / "sys/bus/usb/devices/1-1";
        const fs::path interface = device / "1-1:1.0";
        fs::create_directories(interface / "0003:10C4:82CD.0001/hidraw/sim-hid:1");
        std::ofstream(device / "busnum") << "1\n";
        std::ofstream(device / "devnum") << "2\n";
        std::ofstream(interface / "bInterfaceNumber") << "00\n";
        paths.sysfs = (fs::path(ScratchDirectory()) / "sys").string();
        paths.dev = "";  // the simulated reader's path is the node's name
        hid.Attach();
    }
};

HotplugWorld& hotplug() {
    static auto* world = new HotplugWorld;
    return *world;
}

class DriverRun;

struct DriverOperation {
    const char* name;
    void (*run)(DriverRun& run);
};

class DriverRun {
public:
    explicit DriverRun(FuzzInput& input) : input(input) {
        const uint8_t line = input.Byte();
        sim::LoopbackOptions options;
        if ((line & kLineDp) != 0) {
            line_ = &kDpUsb;
            dp_ = std::make_shared<FuzzedDpDevice>(input, true);
            options.transportType = reader::readerimpl::kTransportUsb;
            options.protocolFamily = reader::protocol::kFamilyDP;
            AddFuzzedPort(line_->port, dp_, options);
        } else {
            line_ = (line & kLineRpUsb) != 0 ? &kRpUsb : &kRpSerial;
            rp_ = std::make_shared<FuzzedRpDevice>(input);
            if (line_ == &kRpUsb) options.transportType = reader::readerimpl::kTransportUsb;
            AddFuzzedPort(line_->port, rp_, options);
        }
        ToggleChannel(0);
    }

    // Every channel closed, so that no reader outlives the run.
    ~DriverRun() {
        for (std::size_t slot = 0; slot < kSlots; ++slot)
            if (open_[slot]) IFDHCloseChannel(kReader | static_cast<DWORD>(slot));
        if (rp_) rp_->Detach();
        if (dp_) dp_->Detach();
    }

    void Run(std::span<const DriverOperation> operations) {
        for (int done = 0; done < kMostOperations && !input.Empty(); ++done)
            operations[input.Byte() % operations.size()].run(*this);
    }

    DWORD Lun() {
        const uint8_t choice = input.Byte();
        return ((choice & kOtherReaderBit) != 0 ? kOtherReader : kReader) | static_cast<DWORD>(choice % kSlots);
    }

    // pcscd opens a channel for each slot; the last one closed closes the reader.
    void ToggleChannel(std::size_t slot) {
        const DWORD lun = kReader | static_cast<DWORD>(slot);
        if (open_[slot]) {
            IFDHCloseChannel(lun);
            open_[slot] = false;
            return;
        }
        std::string name = line_->name;
        open_[slot] = IFDHCreateChannelByName(lun, name.data()) == IFD_SUCCESS;
    }

    // The control codes of the features the driver's last feature list named.
    void LearnFeatures(ByteView list) {
        features.clear();
        for (std::size_t at = 0; at + kFeatureRecord <= list.size(); at += kFeatureRecord)
            features.push_back(static_cast<DWORD>(list[at + 2]) << 24 | list[at + 3] << 16 | list[at + 4] << 8 |
                               list[at + 5]);
    }

    FuzzInput& input;
    std::vector<DWORD> features;

private:
    const Line* line_ = nullptr;
    std::shared_ptr<FuzzedRpDevice> rp_;
    std::shared_ptr<FuzzedDpDevice> dp_;
    std::bitset<kSlots> open_;
};

constexpr DWORD kPowerActions[] = {IFD_POWER_UP, IFD_POWER_DOWN, IFD_RESET, 0};

// A caller's buffer of exactly `room` bytes (none at all for 0), so that a
// write past its room is a finding, and the length the driver answers in it.
struct Room {
    explicit Room(std::size_t bytes) : buffer(bytes), length(static_cast<DWORD>(bytes)) {}
    UCHAR* data() { return buffer.empty() ? nullptr : buffer.data(); }
    // What the driver delivered fits; a failure delivers nothing.
    void Check(const char* what, RESPONSECODE result) const {
        Trace(what, result);
        Expect(length <= buffer.size(), what, "answered more than the caller's room");
        Expect(result == IFD_SUCCESS || length == 0, what, "a failure delivered bytes");
    }
    std::vector<UCHAR> buffer;
    DWORD length;
};

void power(DriverRun& run) {
    const DWORD lun = run.Lun();
    const DWORD action = kPowerActions[run.input.Byte() % std::size(kPowerActions)];
    Room atr(run.input.Byte() % (MAX_ATR_SIZE + 1));
    atr.Check("IFDHPowerICC", IFDHPowerICC(lun, action, atr.data(), &atr.length));
}

void transmit(DriverRun& run) {
    const DWORD lun = run.Lun();
    SCARD_IO_HEADER send{static_cast<DWORD>(run.input.Byte() % 4), 0};
    Bytes apdu = run.input.Take(run.input.U16() % (kMostApdu + 1));
    Room answer(run.input.U16() % (kMostAnswer + 1));
    SCARD_IO_HEADER received{};
    answer.Check("IFDHTransmitToICC", IFDHTransmitToICC(lun, send, apdu.data(), static_cast<DWORD>(apdu.size()),
                                                        answer.data(), &answer.length, &received));
}

void presence(DriverRun& run) { Trace("IFDHICCPresence", IFDHICCPresence(run.Lun())); }

void capability(DriverRun& run) {
    const DWORD lun = run.Lun();
    const uint8_t choice = run.input.Byte();
    const DWORD tag = choice == kRawTag ? run.input.U32() : kTags[choice % std::size(kTags)];
    Room value(run.input.Byte() % (kMostCapability + 1));
    const RESPONSECODE result = IFDHGetCapabilities(lun, tag, &value.length, value.data());
    Trace("IFDHGetCapabilities", result);
    Expect(value.length <= value.buffer.size(), "IFDHGetCapabilities", "answered more than the caller's room");
}

void setCapability(DriverRun& run) {
    const DWORD lun = run.Lun();
    const DWORD tag = run.input.U32();
    Bytes value = run.input.Take(run.input.Byte());
    Trace("IFDHSetCapabilities", IFDHSetCapabilities(lun, tag, static_cast<DWORD>(value.size()), value.data()));
}

void protocol(DriverRun& run) {
    const DWORD lun = run.Lun();
    const uint8_t protocol = run.input.Byte();
    Trace("IFDHSetProtocolParameters", IFDHSetProtocolParameters(lun, protocol, 0, 0, 0, 0));
}

// The feature list first (choice 0), then the codes it names, or one of the
// input's; the list answered is kept for the choices that follow.
void control(DriverRun& run) {
    const DWORD lun = run.Lun();
    const uint8_t choice = run.input.Byte();
    DWORD code = CM_IOCTL_GET_FEATURE_REQUEST;
    if (choice == kRawTag) {
        code = run.input.U32();
    } else if (choice != 0 && !run.features.empty()) {
        code = run.features[choice % run.features.size()];
    }
    Bytes command = run.input.Take(run.input.U16() % (kMostApdu + 1));
    Room answer(run.input.U16() % (kMostAnswer + 1));
    const RESPONSECODE result = IFDHControl(lun, code, command.data(), static_cast<DWORD>(command.size()),
                                            answer.data(), answer.length, &answer.length);
    answer.Check("IFDHControl", result);
    if (result == IFD_SUCCESS && code == CM_IOCTL_GET_FEATURE_REQUEST)
        run.LearnFeatures(ByteView(answer.buffer).first(answer.length));
}

void channel(DriverRun& run) { run.ToggleChannel(run.input.Byte() % kSlots); }

// A name of the input's: taken apart over the made-up tree, and handed to
// the driver for a reader of its own (closed again at once).
void channelName(DriverRun& run) {
    std::string name = run.input.Text();
    pcsc::ChannelOfName(name, hotplug().paths);
    if (IFDHCreateChannelByName(kOtherReader, name.data()) == IFD_SUCCESS) IFDHCloseChannel(kOtherReader);
    IFDHCreateChannel(kOtherReader, run.input.Byte());
}

constexpr DriverOperation kOperations[] = {
    {"power", power},     {"transmit", transmit}, {"presence", presence}, {"capability", capability},
    {"set capability", setCapability}, {"protocol", protocol}, {"channel", channel}, {"channel name", channelName},
    {"control", control},
};

// ---- seeds

uint8_t op(const char* name) {
    for (std::size_t i = 0; i < std::size(kOperations); ++i)
        if (std::string(kOperations[i].name) == name) return static_cast<uint8_t>(i);
    std::abort();
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writers of the operations' arguments, in the order the operations read them.
struct Ops {
    InputWriter& in;

    Ops& Power(uint8_t slot, uint8_t action = 0) {
        in.Byte(op("power")).Byte(slot).Byte(action).Byte(MAX_ATR_SIZE);
        return *this;
    }
    Ops& Transmit(uint8_t slot, ByteView apdu, uint16_t room = 258) {
        in.Byte(op("transmit")).Byte(slot).Byte(SCARD_PROTOCOL_T1).U16(static_cast<uint16_t>(apdu.size())).Put(apdu);
        in.U16(room);
        return *this;
    }
    Ops& Presence(uint8_t slot) {
        in.Byte(op("presence")).Byte(slot);
        return *this;
    }
    Ops& Capability(uint8_t slot, uint8_t tagIndex, uint8_t room = kMostCapability) {
        in.Byte(op("capability")).Byte(slot).Byte(tagIndex).Byte(room);
        return *this;
    }
    Ops& Channel(uint8_t slot) {
        in.Byte(op("channel")).Byte(slot);
        return *this;
    }
    Ops& Protocol(uint8_t slot, uint8_t protocol) {
        in.Byte(op("protocol")).Byte(slot).Byte(protocol);
        return *this;
    }
    Ops& Control(uint8_t slot, uint8_t choice, ByteView command = {}, uint16_t room = 512) {
        in.Byte(op("control")).Byte(slot).Byte(choice).U16(static_cast<uint16_t>(command.size())).Put(command);
        in.U16(room);
        return *this;
    }
};

// The reader's answers while the driver opens it: the RP probe, then the
// version and serial number the driver asks.
Bytes rpSeed(uint8_t line, void (*body)(Ops& ops, AnswerWriter& a)) {
    InputWriter in;
    in.Byte(line);
    AnswerWriter a{in};
    a.Frame(DeviceInformation()).Frame(textBytes("ZT-RP V2.17")).Frame(textBytes("ZT0000000000001"));
    Ops ops{in};
    body(ops, a);
    return in.bytes;
}

Bytes dpSeed(void (*body)(Ops& ops, DpAnswerWriter& a)) {
    InputWriter in;
    in.Byte(kLineDp);
    DpAnswerWriter a{in};
    a.Frame(textBytes("ZT-DP V1.3")).Frame(textBytes("ZT-DP V1.3")).Frame(textBytes("ZTDP00000000001"));
    Ops ops{in};
    body(ops, a);
    return in.bytes;
}

const Bytes kResetRecord = {0x00, 0x00, 0x04, 0x3B, 0x02, 0x14, 0x50};
const Bytes kRpMifare = {0x08, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44};
// SAK 20, ATQA 03 44, a 7-byte UID.
const Bytes kRpIso14443_4 = {0x20, 0x03, 0x44, 1, 2, 3, 4, 5, 6, 7};
const Bytes kAts = {0x05, 0x78, 0x80, 0x70, 0x02};
// The DP front-end's activation: one target, then ATQA, SAK, UID length, UID.
const Bytes kDpMifare = {0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44};
const Bytes kDpIso14443_4 = {0x01, 0x01, 0x03, 0x44, 0x20, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x05, 0x78, 0x80, 0x70, 0x02};
const Bytes kGetUid = {0xFF, 0xCA, 0x00, 0x00, 0x00};
const Bytes kLoadKey = {0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kAuthenticate = {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x00};
const Bytes kReadBlock = {0xFF, 0xB0, 0x00, 0x04, 0x10};

Bytes updateBlock() {
    Bytes apdu = {0xFF, 0xD6, 0x00, 0x05, 0x10};
    apdu.insert(apdu.end(), 16, 0x3C);
    return apdu;
}

Bytes longApdu(std::size_t size) {
    Bytes apdu = {0x00, 0xD6, 0x00, 0x00, 0xFF};
    apdu.resize(size, 0xAA);
    return apdu;
}

std::vector<Seed> seeds() {
    return {
        {"rp-contact", rpSeed(0, [](Ops& ops, AnswerWriter& a) {
             ops.Presence(0);
             a.Frame(Bytes{0x01});
             ops.Power(0);
             a.Frame(kResetRecord);
             ops.Protocol(0, SCARD_PROTOCOL_T0).Capability(0, 0).Capability(0, 10);
             ops.Transmit(0, Bytes{0x00, 0x84, 0x00, 0x00, 0x08});
             a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
             ops.Transmit(0, longApdu(262)).Transmit(0, Bytes{0x00, 0x84, 0x00});
             ops.Power(0, 1);
             a.Frame({});
         })},
        {"rp-sam-seats", rpSeed(0, [](Ops& ops, AnswerWriter& a) {
             ops.Channel(2).Presence(2);
             a.Frame(kResetRecord).Frame({});
             ops.Channel(6).Presence(6);
             a.Status(0xC004);
             ops.Power(2);
             a.Frame(kResetRecord);
             ops.Transmit(2, longApdu(261));
             a.Frame(Bytes{0x90, 0x00});
         })},
        {"rp-field-mifare", rpSeed(0, [](Ops& ops, AnswerWriter& a) {
             ops.Channel(1).Presence(1);
             a.Frame(Bytes{0x04, 0x00});
             ops.Power(1);
             a.Frame(kRpMifare);
             ops.Transmit(1, kGetUid);
             a.Frame(kRpMifare);
             ops.Transmit(1, kLoadKey).Transmit(1, kAuthenticate);
             a.Frame({});
             ops.Transmit(1, kReadBlock);
             a.Frame(Bytes(16, 0xA5));
             ops.Transmit(1, updateBlock());
             a.Frame({});
             ops.Presence(1).Transmit(1, Bytes{0xFF, 0xB0, 0x00, 0x08, 0x10});
             ops.Power(1, 1);
             a.Frame({});
         })},
        {"rp-field-card-gone", rpSeed(0, [](Ops& ops, AnswerWriter& a) {
             ops.Channel(1).Power(1);
             a.Frame(kRpMifare);
             ops.Transmit(1, kLoadKey).Transmit(1, kAuthenticate);
             a.Status(0x0200).Status(0x0200);
             ops.Presence(1).Transmit(1, kGetUid).Presence(1);
             a.Status(0x0200);
         })},
        {"rp-usb-iso14443-4", rpSeed(kLineRpUsb, [](Ops& ops, AnswerWriter& a) {
             ops.Channel(1).Power(1);
             a.Frame(kRpIso14443_4).Frame(kAts);
             ops.Transmit(1, Bytes{0xFF, 0xCA, 0x01, 0x00, 0x00});
             a.Frame(kRpIso14443_4);
             ops.Transmit(1, Bytes{0x00, 0xA4, 0x04, 0x00, 0x00});
         })},
        // Findings of the driver's review: UIDs of any length were taken.
        {"rp-uid-of-300-bytes", rpSeed(0, [](Ops& ops, AnswerWriter& a) {
             Bytes answer = {0x08, 0x00, 0x04};
             answer.resize(3 + 300, 0x5A);
             ops.Channel(1).Power(1);
             a.Frame(answer);
             ops.Transmit(1, Bytes{0xFF, 0xCA, 0x00, 0x00, 0x04});
         })},
        // Findings: an empty APDU (no buffer) failed with the caller's room
        // left as the length answered.
        {"finding-an-empty-apdu-kept-the-callers-room-as-length",
         rpSeed(0, [](Ops& ops, AnswerWriter&) { ops.Transmit(0, {}); })},
        {"dp-contact", dpSeed([](Ops& ops, DpAnswerWriter& a) {
             ops.Presence(0);
             a.Frame(Bytes{0x01});
             ops.Power(0);
             a.Frame(Bytes{0x3B, 0x80, 0x81, 0x31, 0xFE, 0x45, 0x8B});
             ops.Transmit(0, Bytes{0x00, 0x84, 0x00, 0x00, 0x04});
             a.Frame(Bytes{0x00, 0x00, 0x06, 1, 2, 3, 4, 0x90, 0x00, 0x96});
             ops.Capability(0, 10).Transmit(0, longApdu(256));
         })},
        {"dp-field-mifare", dpSeed([](Ops& ops, DpAnswerWriter& a) {
             ops.Channel(1).Presence(1);
             a.Frame(Bytes{0x02});
             ops.Power(1);
             a.Chip({}).Chip(kDpMifare);
             ops.Presence(1);
             a.Frame(Bytes{0x22});
             ops.Transmit(1, kGetUid);
             a.Frame(Bytes{0x22});
             ops.Transmit(1, kLoadKey).Transmit(1, kAuthenticate);
             a.Chip(Bytes{0x00});
             ops.Transmit(1, kReadBlock);
             Bytes block = {0x00};
             block.insert(block.end(), 16, 0xA5);
             a.Chip(block);
             ops.Presence(1);
             a.Frame(Bytes{0x00});
         })},
        {"dp-field-iso14443-4", dpSeed([](Ops& ops, DpAnswerWriter& a) {
             ops.Channel(1).Power(1);
             a.Chip({}).Chip(kDpIso14443_4).Chip({}).Chip({}).Chip(kDpIso14443_4);
             ops.Transmit(1, Bytes{0x00, 0xA4, 0x04, 0x00, 0x00});
             a.Chip(Bytes{0x00, 0x6A, 0x82});
             ops.Capability(1, 10).Transmit(1, longApdu(253)).Power(1, 1);
             a.Chip(Bytes{0x00});
         })},
        // The feature list, then each feature it names, with no command and
        // with a PIN verification structure (a 19-byte header, then VERIFY).
        {"controls", rpSeed(0, [](Ops& ops, AnswerWriter&) {
             const Bytes verify = {0x1E, 0x00, 0x82, 0x04, 0x00, 0x08, 0x04, 0x02, 0x01, 0x09, 0x04, 0x00,
                                   0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x08,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
             ops.Control(0, 0);
             for (uint8_t feature = 1; feature <= 6; ++feature) ops.Control(0, feature).Control(0, feature, verify);
             ops.in.Byte(op("control")).Byte(0).Byte(kRawTag).U32(0x42000001).U16(0).U16(512);
         })},
        {"capabilities-and-names", rpSeed(0, [](Ops& ops, AnswerWriter&) {
             for (uint8_t tag = 0; tag < std::size(kTags); ++tag) ops.Capability(0, tag);
             ops.Capability(0, 0, 0).Capability(9, 2).Capability(kOtherReaderBit, 6);
             ops.in.Byte(op("capability")).Byte(0).Byte(kRawTag).U32(0x7777).Byte(8);
             ops.in.Byte(op("set capability")).Byte(0).U32(TAG_IFD_SLOTNUM).Byte(1).Byte(0);
             for (const char* name : {"usb:10c4/82cd:libudev:0:/dev/bus/usb/001/002", "USB:SIM0001", "USB2", "COM3",
                                      "/dev/pts/999999:115200"})
                 ops.in.Byte(op("channel name")).Text(name).Byte(0);
         })},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    zt::fuzz::hotplug();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::DriverRun run(input);
    run.Run(zt::fuzz::kOperations);
    return 0;
}
