// The exported opening, closing and device-level functions, over readers whose
// device operations are recorded instead of sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using api::TheRegistry;

// One recorded device operation. Byte arguments are widened to 32 bits so that all operations
// share one form, and equality compares the name as well as the arguments in order.
struct Call {
    std::string op;
    std::vector<uint32_t> args;
    bool operator==(const Call&) const = default;
};

// GoogleTest prints failed comparisons through this operator, for instance as Beep(5 6 7 ). It has
// to stay in the namespace of Call to be found.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.op << "(";
    for (uint32_t arg : call.args) out << arg << " ";
    return out << ")";
}

// What the recorded device answers; shared by every reader a test makes.
struct DeviceScript {
    // Guards only the list of calls. The other fields are plain values, to be set while no other
    // thread uses a reader.
    std::mutex lock;
    std::vector<Call> calls;
    std::string remark = "ZTREADERRP test reader";
    // The result is separate from the text, so a test can make the read fail while a good remark
    // is in place.
    int32_t remarkResult = ResultOk;
    std::string version = "ZT-RP V1.0";
    std::string serial = "0123456789ABCDEF";
    Bytes config;
    // Answered as it stands and not derived from the size of config, so a test sets both.
    int32_t configResult = ResultOk;
    int32_t cardStatus = 0;
    int32_t cardStatusResult = ResultOk;
    // The bytes of the latest WriteConfig; its recorded call holds just the offset.
    Bytes written;
    // Makes Beep throw, which lets a test see how the exported functions turn exceptions into
    // results.
    enum class Throw { Nothing, BadAlloc, Other } beepThrows = Throw::Nothing;

    void record(std::string op, std::vector<uint32_t> args) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({std::move(op), std::move(args)});
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding anything.
    std::vector<Call> recorded() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};

// A real RP reader (opening, closing, exchanging) whose device operations are
// recorded and answered from the script.
class RecordingReader : public reader::ReaderRP {
public:
    // Port and parameter go on to the real reader, so opening and closing still run through the
    // transports of the test bench.
    RecordingReader(const std::string& port, const std::string& param, std::shared_ptr<DeviceScript> device)
        : ReaderRP(port, param), device_(std::move(device)) {}

    int32_t GetHardwareVer(std::string& text) override { return appendText("GetHardwareVer", device_->version, text); }
    int32_t GetSerialNumber(std::string& text) override { return appendText("GetSerialNumber", device_->serial, text); }
    // The call is recorded even when it fails, but then the caller's text is left as it was.
    int32_t GetRemark(std::string& text) override {
        device_->record("GetRemark", {});
        if (device_->remarkResult < 0) return device_->remarkResult;
        text += device_->remark;
        return device_->remarkResult;
    }
    int32_t Led(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override { return record("Led", {a, b, c, d}); }
    // Throws before recording, so a call that throws leaves no trace in the list.
    int32_t Beep(uint8_t a, uint8_t b, uint8_t c) override {
        if (device_->beepThrows == DeviceScript::Throw::BadAlloc) throw std::bad_alloc();
        if (device_->beepThrows == DeviceScript::Throw::Other) throw std::runtime_error("device model fault");
        return record("Beep", {a, b, c});
    }
    int32_t SetBaud(uint32_t baud) override { return record("SetBaud", {baud}); }
    int32_t SetTransferMode(uint8_t mode) override { return record("SetTransferMode", {mode}); }
    int32_t RFControl(uint8_t mode) override { return record("RFControl", {mode}); }
    int32_t SelectMemoryCard(uint8_t type) override { return record("SelectMemoryCard", {type}); }
    int32_t ReadConfig(uint32_t offset, uint32_t length, Bytes& data) override {
        device_->record("ReadConfig", {offset, length});
        // The output is set only for a result that is not negative, and with the whole scripted
        // block, whatever length was asked for. That lets a test answer with more than the
        // request.
        if (device_->configResult >= 0) data = device_->config;
        return device_->configResult;
    }
    int32_t WriteConfig(uint32_t offset, const Bytes& data) override {
        device_->record("WriteConfig", {offset});
        device_->written = data;
        return ResultOk;
    }
    int32_t GetCardStatus(uint8_t seat, int32_t& status) override {
        device_->record("GetCardStatus", {seat});
        if (device_->cardStatusResult >= 0) status = device_->cardStatus;
        return device_->cardStatusResult;
    }

private:
    // For operations whose arguments alone matter: they are noted and always succeed.
    int32_t record(const char* op, std::vector<uint32_t> args) {
        device_->record(op, std::move(args));
        return ResultOk;
    }
    // Appends to the caller's text, so the exported function has to start from an empty one.
    int32_t appendText(const char* op, const std::string& answer, std::string& text) {
        device_->record(op, {});
        text += answer;
        return ResultOk;
    }

    // Shared, because a reader stays in the process-wide registry after the test that made it and
    // would otherwise outlive its script.
    std::shared_ptr<DeviceScript> device_;
};

// The device information block of an RP device that knows the request.
const Bytes kInfoBlock = {0x00, 0x64, 0x02, 0x00, 0x04, 0x00, 0x04, 0x00,
                          0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Values that the tests treat as handles no opening has given out, including zero.
constexpr uint64_t kStrayHandles[] = {0, 0xDEADBEEF, 0x1235};

// The registry lives as long as the process: every test names ports of its own.
std::string freshUsbPort() {
    // Counting starts at 100, clear of the fixed names such as USB44 used elsewhere in these
    // tests. The counter is atomic, so concurrent callers cannot draw the same number.
    static std::atomic<int> next{100};
    return "USB" + std::to_string(next++);
}

class DeviceExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench.install();
        // RP probes meet a device without the information request unless a
        // test scripts the answer.
        bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
    }
    void TearDown() override {
        // The empty maker removes the recording one, so the next test does not open readers tied
        // to this test's script.
        TheRegistry().SetReaderMaker({});
        DoubleBench::uninstall();
    }

    void useRecordingReaders() {
        // Captures a copy of the shared pointer and not the fixture itself, so the maker never
        // refers to a fixture that has been destroyed.
        TheRegistry().SetReaderMaker([device = device](const std::string& port, const std::string& param,
                                                       std::unique_ptr<reader::Reader>& out) {
            auto made = std::make_unique<RecordingReader>(port, param, device);
            const int32_t result = made->Open();
            // The reader is handed over only once it is open. After a failure it is destroyed
            // here, and the registry gets just the result.
            if (result == ResultOk) out = std::move(made);
            return result;
        });
    }

    // A recording reader on a port of its own, opened without a remark check.
    uint64_t openRecordingReader() {
        useRecordingReaders();
        uint64_t handle = 0;
        // The baud rate of 0 has no effect, since a USB port is opened with an empty parameter.
        EXPECT_EQ(zt_dev_openReader(freshUsbPort().c_str(), &handle, 0), ResultOk);
        return handle;
    }

    DoubleBench bench;
    std::shared_ptr<DeviceScript> device = std::make_shared<DeviceScript>();
};

TEST_F(DeviceExportsTest, SecondOpenReusesTheReaderAndRetiresTheOldHandle) {
    const std::string port = freshUsbPort();
    uint64_t first = 0;
    ASSERT_EQ(ztDevOpen(port.c_str(), nullptr, &first), ResultOk);
    const std::size_t readers = TheRegistry().ReaderCount();

    uint64_t second = 0;
    // An empty parameter means the same as none, so this opening meets the reader already
    // registered for the port.
    ASSERT_EQ(ztDevOpen(port.c_str(), "", &second), ResultOk);
    EXPECT_EQ(TheRegistry().ReaderCount(), readers);
    EXPECT_NE(second, first);
    // The connection of the first opening is closed before the port is opened again, so the same
    // port is not held twice.
    EXPECT_EQ(bench.log(port)->closes, 1);

    char text[64];
    // The old handle must not reach the reader, although that reader is open again under the new
    // one. Operations call it invalid, while the closing functions say that the device is not
    // connected.
    EXPECT_EQ(ztDevGetSerialNumber(first, text), ErrInvalidHandle);
    EXPECT_EQ(ztDevClose(first), ErrDeviceNotConnected);
    EXPECT_EQ(ztDevClose(second), ResultOk);
    // After a successful close the handle is used up, whichever of the closing functions is tried
    // next.
    EXPECT_EQ(zt_dev_closeReader(second), ErrDeviceNotConnected);
    EXPECT_EQ(ic_exit(second), ErrDeviceNotConnected);
}

// Of the two results, the first is what the device answers to the remark request and the second is
// what ztDevOpen must return.
struct RemarkCase {
    const char* name;
    std::string remark;
    int32_t remarkResult;
    int32_t result;
};

TEST_F(DeviceExportsTest, OpenChecksTheRemarkOfDevicesThatReportTheirParameters) {
    // The remark must begin with the ten characters ZTREADERRP, in that case; more may follow.
    // With its zero it also has to fit 100 bytes: 10 + 89 = 99 characters pass, and 10 + 90 = 100
    // are too many. A failed read passes its own error on.
    const std::vector<RemarkCase> cases = {
        {"exact", "ZTREADERRP", ResultOk, ResultOk},
        {"with a suffix", "ZTREADERRP V2 line 3", ResultOk, ResultOk},
        {"99 characters fill the 100-byte buffer", "ZTREADERRP" + std::string(89, 'x'), ResultOk, ResultOk},
        {"longer than the 100-byte buffer", "ZTREADERRP" + std::string(90, 'x'), ResultOk, ErrBufferOverflow},
        {"too short", "ZTREADER", ResultOk, ErrPortInit},
        {"other case", "ztreaderrp", ResultOk, ErrPortInit},
        {"another reader", "ACME-READER-01", ResultOk, ErrPortInit},
        {"remark read fails", "ZTREADERRP", ErrTimeout, ErrTimeout},
    };
    useRecordingReaders();
    for (const RemarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->remark = c.remark;
        device->remarkResult = c.remarkResult;
        // Queues the parameter block for the probe made while opening. Each case needs its own,
        // because an empty queue answers that the request is unsupported and the remark would not
        // be read at all.
        bench.script->push({ResultOk, kInfoBlock, 0});
        const std::string port = freshUsbPort();
        const std::size_t readers = TheRegistry().ReaderCount();

        uint64_t handle = 0x5A5A;
        EXPECT_EQ(ztDevOpen(port.c_str(), nullptr, &handle), c.result);
        // The reader is registered before its remark is judged, so the count grows for refused
        // devices too.
        EXPECT_EQ(TheRegistry().ReaderCount(), readers + 1);
        const auto log = bench.log(port);
        if (c.result == ResultOk) {
            ASSERT_NE(TheRegistry().FindReader(handle), nullptr);
            // Counts the difference, because opening may connect more than once; just one
            // connection must be left.
            EXPECT_EQ(log->opens - log->closes, 1);
        } else {
            // A refused device gives the caller no handle and keeps no connection open, although
            // its reader stays registered.
            EXPECT_EQ(handle, 0x5A5Au);
            EXPECT_EQ(log->opens, log->closes);
        }
    }
}

TEST_F(DeviceExportsTest, OpenSkipsTheRemarkWhenTheDeviceReportedNoParameters) {
    useRecordingReaders();
    device->remark = "ACME-READER-01";
    uint64_t handle = 0;
    ASSERT_EQ(ztDevOpen(freshUsbPort().c_str(), nullptr, &handle), ResultOk);
    // The remark would be refused if it were read. The empty list proves that GetRemark was not
    // called.
    EXPECT_TRUE(device->recorded().empty());
    EXPECT_NE(TheRegistry().FindReader(handle), nullptr);
}

TEST_F(DeviceExportsTest, RemarkOfAnUnknownHandleComesFromTheLastReadUntilAnOpenFails) {
    const uint64_t handle = openRecordingReader();
    device->remark = "ZTREADERRP #7";
    char text[64];
    // The result is the length, 13 characters, and the zero is not counted.
    EXPECT_EQ(ztDevGetRemark(handle, text), 13);
    EXPECT_STREQ(text, "ZTREADERRP #7");

    // A failed remark read leaves the remembered text alone.
    device->remarkResult = ErrNoResponse;
    EXPECT_EQ(ztDevGetRemark(handle, text), ErrNoResponse);

    char remembered[64] = {};
    // An unknown handle gets the text of the last successful read, and the result is then ResultOk
    // and not the length.
    EXPECT_EQ(ztDevGetRemark(0xDEADBEEF, remembered), ResultOk);
    EXPECT_STREQ(remembered, "ZTREADERRP #7");

    uint64_t unused = 0;
    // The empty port name makes this opening fail, which also clears the remembered remark, so the
    // unknown handle is an error afterwards.
    EXPECT_EQ(ztDevOpen("", nullptr, &unused), ErrParameter);
    EXPECT_EQ(ztDevGetRemark(0xDEADBEEF, remembered), ErrInvalidHandle);
}

TEST_F(DeviceExportsTest, LegacyOpeningNamesTheUsbReaderOrASerialPort) {
    // 100 selects the USB reader, and the baud rate is dropped: the parameter stays empty. The
    // result is 64 bits wide and signed, so it can be a handle or a negative error.
    const int64_t usb = ic_init(100, 4800);
    ASSERT_GE(usb, 0);
    const reader::Reader* usbReader = TheRegistry().FindReader(static_cast<uint64_t>(usb));
    ASSERT_NE(usbReader, nullptr);
    EXPECT_EQ(usbReader->Impl().Port(), "USB");
    EXPECT_EQ(usbReader->Impl().Param(), "");
    EXPECT_EQ(usbReader->Impl().Transport()->GetTransportType(), reader::readerimpl::kTransportUsb);

    // Port number 3 becomes COM3, and the rate becomes the text parameter 9600.
    const int64_t serial = ic_init(3, 9600);
    ASSERT_GE(serial, 0);
    const reader::Reader* serialReader = TheRegistry().FindReader(static_cast<uint64_t>(serial));
    ASSERT_NE(serialReader, nullptr);
    EXPECT_EQ(serialReader->Impl().Port(), "COM3");
    EXPECT_EQ(serialReader->Impl().Param(), "9600");
    EXPECT_EQ(serialReader->Impl().Transport()->GetTransportType(), reader::readerimpl::kTransportSerial);

    const std::size_t readers = TheRegistry().ReaderCount();
    // Opening the same serial port again finds the reader already registered: the count stays, and
    // the new handle leads to the same object.
    const int64_t again = auto_init(3, 9600);
    ASSERT_GE(again, 0);
    EXPECT_EQ(TheRegistry().ReaderCount(), readers);
    EXPECT_EQ(TheRegistry().FindReader(static_cast<uint64_t>(again)), serialReader);

    // The log of a port can be prepared before the port is first opened, here to make that opening
    // fail.
    bench.log("COM7")->openResult = ErrPortInit;
    // The error comes back as a negative 64-bit number, where a handle would be positive or zero.
    EXPECT_EQ(ic_init(7, 9600), int64_t{ErrPortInit});
}

// Param is null for ports that are refused, because no reader exists to compare it with.
struct CompactOpenCase {
    const char* port;
    int32_t baud;
    int32_t result;
    const char* param;  // of the reader opened
};

TEST_F(DeviceExportsTest, CompactOpenTakesTheParameterFromThePortKind) {
    // The port kind is recognised in either case, while the name is kept as the caller wrote it.
    // Serial ports take the baud rate as their parameter and USB ports an empty one. CO is too
    // short to be COM.
    const std::vector<CompactOpenCase> cases = {
        {"com41", 19200, ResultOk, "19200"},
        {"COM42", 115200, ResultOk, "115200"},
        {"usb43", 9600, ResultOk, ""},
        {"USB44", 9600, ResultOk, ""},
        {"LPT1", 9600, ErrParameter, nullptr},
        {"CO", 9600, ErrParameter, nullptr},
        {"", 9600, ErrParameter, nullptr},
    };
    for (const CompactOpenCase& c : cases) {
        SCOPED_TRACE(c.port);
        const std::size_t readers = TheRegistry().ReaderCount();
        const std::size_t transports = bench.made().size();
        uint64_t handle = 0x77;
        ASSERT_EQ(zt_dev_openReader(c.port, &handle, c.baud), c.result);
        if (c.result != ResultOk) {
            // A refused name must have no effect at all: the handle keeps its value, and neither a
            // reader nor a transport is made.
            EXPECT_EQ(handle, 0x77u);
            EXPECT_EQ(TheRegistry().ReaderCount(), readers);
            EXPECT_EQ(bench.made().size(), transports);
            continue;
        }
        const reader::Reader* opened = TheRegistry().FindReader(handle);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->Impl().Port(), c.port);
        EXPECT_EQ(opened->Impl().Param(), c.param);
    }
    uint64_t handle = 0;
    // A null port name or a null place for the handle is refused by both opening functions.
    EXPECT_EQ(zt_dev_openReader(nullptr, &handle, 9600), ErrParameter);
    EXPECT_EQ(zt_dev_openReader("USB45", nullptr, 9600), ErrParameter);
    EXPECT_EQ(ztDevOpen(nullptr, nullptr, &handle), ErrParameter);
    EXPECT_EQ(ztDevOpen("USB45", nullptr, nullptr), ErrParameter);
}

// Call runs one exported function on a handle; expected is the single operation that should arrive
// at the reader.
struct ForwardCase {
    const char* name;
    std::function<int32_t(uint64_t)> call;
    Call expected;
};

TEST_F(DeviceExportsTest, DeviceFunctionsForwardTheirArguments) {
    const uint64_t handle = openRecordingReader();
    // In the compact LED function a bit of the low half gives 0x01 and one of the high half 0x10.
    // For 0xA5, binary 1010 0101, that makes 10 01 10 01, and swapped halves would give the
    // reverse. The antenna is sent as a beep with the argument less 0x60: 0x61 gives 1, and 0x10
    // wraps around in eight bits to 0xB0.
    const std::vector<ForwardCase> cases = {
        {"ztDevLed", [](uint64_t h) { return ztDevLed(h, 1, 2, 3, 4); }, {"Led", {1, 2, 3, 4}}},
        {"zt_dev_led 0x0F", [](uint64_t h) { return zt_dev_led(h, 0x0F); }, {"Led", {1, 1, 1, 1}}},
        {"zt_dev_led 0xF0", [](uint64_t h) { return zt_dev_led(h, 0xF0); }, {"Led", {0x10, 0x10, 0x10, 0x10}}},
        {"zt_dev_led 0xA5", [](uint64_t h) { return zt_dev_led(h, 0xA5); }, {"Led", {0x10, 0x01, 0x10, 0x01}}},
        {"ztDevBeep", [](uint64_t h) { return ztDevBeep(h, 5, 6, 7); }, {"Beep", {5, 6, 7}}},
        {"zt_dev_beep", [](uint64_t h) { return zt_dev_beep(h, 7, 6, 5); }, {"Beep", {7, 6, 5}}},
        {"antenna 0x61", [](uint64_t h) { return zt_dev_selectAntenna(h, 0x61); }, {"Beep", {1, 2, 2}}},
        {"antenna 0x10", [](uint64_t h) { return zt_dev_selectAntenna(h, 0x10); }, {"Beep", {0xB0, 2, 2}}},
        {"ztDevSetBaud", [](uint64_t h) { return ztDevSetBaud(h, 0x12345678); }, {"SetBaud", {0x12345678}}},
        {"ztDevSetTransferMode", [](uint64_t h) { return ztDevSetTransferMode(h, 9); }, {"SetTransferMode", {9}}},
        {"ztDevRFControl", [](uint64_t h) { return ztDevRFControl(h, 1); }, {"RFControl", {1}}},
        {"ztSelectMemoryCard", [](uint64_t h) { return ztSelectMemoryCard(h, 3); }, {"SelectMemoryCard", {3}}},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case, so the comparison below also proves that just one operation was
        // made.
        device->calls.clear();
        EXPECT_EQ(c.call(handle), ResultOk);
        EXPECT_EQ(device->recorded(), std::vector<Call>{c.expected});
    }
}

// The ztDev functions answer the length of the text and the compact ones answer zero;
// answersLength tells the two apart.
struct TextCase {
    const char* name;
    std::function<int32_t(uint64_t, char*)> call;
    bool answersLength;
    std::string expected;
};

TEST_F(DeviceExportsTest, TextFunctionsCopyTheTextAndItsZero) {
    const uint64_t handle = openRecordingReader();
    const std::vector<TextCase> cases = {
        {"ztDevGetHardwareVer", ztDevGetHardwareVer, true, device->version},
        {"zt_dev_readVer", zt_dev_readVer, false, device->version},
        {"ztDevGetSerialNumber", ztDevGetSerialNumber, true, device->serial},
        {"zt_dev_readSn", zt_dev_readSn, false, device->serial},
        {"ztDevGetRemark", ztDevGetRemark, true, device->remark},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        std::memset(text, 0x7F, sizeof text);
        const int32_t expectedResult = c.answersLength ? static_cast<int32_t>(c.expected.size()) : ResultOk;
        EXPECT_EQ(c.call(handle, text), expectedResult);
        EXPECT_EQ(std::string(text, c.expected.size()), c.expected);
        EXPECT_EQ(text[c.expected.size()], '\0');
        // One zero follows the text and nothing more is written: the next byte still has its fill.
        EXPECT_EQ(text[c.expected.size() + 1], 0x7F);
        EXPECT_EQ(c.call(handle, nullptr), ErrParameter);
    }
}

TEST_F(DeviceExportsTest, ReadConfigRefusesMoreThanTheCallerAskedFor) {
    const uint64_t handle = openRecordingReader();
    uint8_t data[8];

    // Four bytes are asked for and four answered. The fifth byte of the buffer must keep its fill.
    device->config = {1, 2, 3, 4};
    device->configResult = 4;
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(ztDevReadConfig(handle, 16, 4, data), 4);
    EXPECT_EQ(Bytes(data, data + 5), (Bytes{1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(device->recorded().back(), (Call{"ReadConfig", {16, 4}}));

    // Two bytes are asked for, but the device still answers a count of 4 and now holds six bytes.
    // Either is too many for the caller's buffer, so the call fails without copying even the two
    // that would fit.
    device->config = {9, 9, 9, 9, 9, 9};
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(ztDevReadConfig(handle, 0, 2, data), ErrBufferOverflow);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{0xEE, 0xEE, 0xEE}));

    // An error of the device is passed on unchanged, and the buffer is not written.
    device->configResult = ErrAddressRange;
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(ztDevReadConfig(handle, 2000, 4, data), ErrAddressRange);
    EXPECT_EQ(data[0], 0xEE);

    // The call count shows that a null buffer is refused before the reader is asked.
    const std::size_t calls = device->recorded().size();
    EXPECT_EQ(ztDevReadConfig(handle, 0, 4, nullptr), ErrParameter);
    EXPECT_EQ(device->recorded().size(), calls);
}

TEST_F(DeviceExportsTest, WriteConfigSendsTheFirstLengthBytes) {
    const uint64_t handle = openRecordingReader();
    // Five bytes are at hand, but a length of 3 must send the first three alone.
    const uint8_t data[] = {9, 8, 7, 6, 5};
    EXPECT_EQ(ztDevWriteConfig(handle, 32, 3, data), ResultOk);
    EXPECT_EQ(device->written, (Bytes{9, 8, 7}));
    EXPECT_EQ(device->recorded().back(), (Call{"WriteConfig", {32}}));

    const std::size_t calls = device->recorded().size();
    EXPECT_EQ(ztDevWriteConfig(handle, 0, 3, nullptr), ErrParameter);
    EXPECT_EQ(device->recorded().size(), calls);
    // Null is allowed when the length is zero. The call does reach the reader, which replaces the
    // three bytes written earlier with none.
    EXPECT_EQ(ztDevWriteConfig(handle, 0, 0, nullptr), ResultOk);
    EXPECT_TRUE(device->written.empty());
}

TEST_F(DeviceExportsTest, CardStatusIsWrittenOnlyOnSuccess) {
    const uint64_t handle = openRecordingReader();
    device->cardStatus = 2;
    // Minus one is not an answer the script gives, so it shows whether the output was written.
    int32_t status = -1;
    EXPECT_EQ(ztGetCardStatus(handle, 1, &status), ResultOk);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(device->recorded().back(), (Call{"GetCardStatus", {1}}));

    // The scripted status is still 2, so a status written despite the error would show up.
    device->cardStatusResult = ErrNoResponse;
    status = -1;
    EXPECT_EQ(ztGetCardStatus(handle, 0, &status), ErrNoResponse);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(ztGetCardStatus(handle, 0, nullptr), ErrParameter);
}

TEST_F(DeviceExportsTest, ExceptionsInsideAnOperationBecomeResultCodes) {
    const uint64_t handle = openRecordingReader();
    device->beepThrows = DeviceScript::Throw::BadAlloc;
    // Running out of memory has a result of its own, and other exceptions become ErrReaderUnknown.
    // None may leave an exported function, since C callers could not catch it.
    EXPECT_EQ(ztDevBeep(handle, 1, 1, 1), ErrBufferOverflow);
    device->beepThrows = DeviceScript::Throw::Other;
    // The antenna function goes through the same Beep, so the exception is met on the compact path
    // as well.
    EXPECT_EQ(zt_dev_selectAntenna(handle, 0x61), ErrReaderUnknown);
}

// Calls bring their own local buffers, so many threads can run the same case without sharing any
// output.
struct StrayCase {
    const char* name;
    std::function<int32_t(uint64_t)> call;
    int32_t result;
};

TEST_F(DeviceExportsTest, UnknownHandlesFromManyThreadsAtOnce) {
    // An earlier test may have left a remembered remark. With one present, ztDevGetRemark would
    // answer ResultOk for an unknown handle and not the error expected here.
    TheRegistry().ClearLastRemark();
    // The three closing functions report a device that is not connected; the others report an
    // invalid handle.
    const std::vector<StrayCase> cases = {
        {"ztDevClose", [](uint64_t h) { return ztDevClose(h); }, ErrDeviceNotConnected},
        {"ic_exit", [](uint64_t h) { return ic_exit(h); }, ErrDeviceNotConnected},
        {"zt_dev_closeReader", [](uint64_t h) { return zt_dev_closeReader(h); }, ErrDeviceNotConnected},
        {"ztDevGetHardwareVer", [](uint64_t h) { char t[64]; return ztDevGetHardwareVer(h, t); }, ErrInvalidHandle},
        {"ztDevGetSerialNumber", [](uint64_t h) { char t[64]; return ztDevGetSerialNumber(h, t); }, ErrInvalidHandle},
        {"ztDevGetRemark", [](uint64_t h) { char t[64]; return ztDevGetRemark(h, t); }, ErrInvalidHandle},
        {"ztDevLed", [](uint64_t h) { return ztDevLed(h, 1, 1, 1, 1); }, ErrInvalidHandle},
        {"ztDevReadConfig", [](uint64_t h) { uint8_t d[4]; return ztDevReadConfig(h, 0, 4, d); }, ErrInvalidHandle},
        {"ztDevWriteConfig", [](uint64_t h) { uint8_t d[4] = {}; return ztDevWriteConfig(h, 0, 4, d); },
         ErrInvalidHandle},
        {"ztDevSetBaud", [](uint64_t h) { return ztDevSetBaud(h, 9600); }, ErrInvalidHandle},
        {"ztDevSetTransferMode", [](uint64_t h) { return ztDevSetTransferMode(h, 0); }, ErrInvalidHandle},
        {"ztDevRFControl", [](uint64_t h) { return ztDevRFControl(h, 0); }, ErrInvalidHandle},
        {"ztGetCardStatus", [](uint64_t h) { int32_t s; return ztGetCardStatus(h, 0, &s); }, ErrInvalidHandle},
        {"ztSelectMemoryCard", [](uint64_t h) { return ztSelectMemoryCard(h, 1); }, ErrInvalidHandle},
        {"ztDevBeep", [](uint64_t h) { return ztDevBeep(h, 1, 1, 1); }, ErrInvalidHandle},
        {"zt_dev_beep", [](uint64_t h) { return zt_dev_beep(h, 1, 1, 1); }, ErrInvalidHandle},
        {"zt_dev_led", [](uint64_t h) { return zt_dev_led(h, 0xFF); }, ErrInvalidHandle},
        {"zt_dev_selectAntenna", [](uint64_t h) { return zt_dev_selectAntenna(h, 0x61); }, ErrInvalidHandle},
        {"zt_dev_readVer", [](uint64_t h) { char t[64]; return zt_dev_readVer(h, t); }, ErrInvalidHandle},
        {"zt_dev_readSn", [](uint64_t h) { char t[64]; return zt_dev_readSn(h, t); }, ErrInvalidHandle},
    };

    // Meanwhile one thread keeps opening and closing a reader of its own.
    const std::string port = freshUsbPort();
    std::atomic<bool> stop{false};
    std::atomic<int> openFailures{0};
    // This thread makes the registry change while the others look handles up in it. If an opening
    // fails, the handle stays 0, and that failure is counted and checked at the end.
    std::thread churn([&] {
        while (!stop) {
            uint64_t handle = 0;
            if (ztDevOpen(port.c_str(), nullptr, &handle) != ResultOk) ++openFailures;
            ztDevClose(handle);
        }
    });

    std::mutex failureLock;
    std::vector<std::string> failures;
    std::vector<std::thread> callers;
    // Each thread makes 50 rounds over 20 functions and 3 handles, so 3000 calls, and the eight
    // together make 24000.
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                for (const StrayCase& c : cases)
                    for (uint64_t handle : kStrayHandles)
                        if (const int32_t result = c.call(handle); result != c.result) {
                            // Wrong answers are gathered under a lock and judged after the threads
                            // have ended, which keeps the assertions on the main thread.
                            std::lock_guard<std::mutex> guard(failureLock);
                            failures.push_back(std::string(c.name) + " " + std::to_string(handle) + " answered " +
                                               std::to_string(result));
                        }
        });
    }
    for (auto& caller : callers) caller.join();
    // Set only after the callers have finished, so readers are opened and closed during all of
    // their calls. The thread must be joined before its locals go out of scope.
    stop = true;
    churn.join();
    // The message after the assertion is evaluated only when it fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(openFailures, 0);
}

}  // namespace
}  // namespace zt::test
