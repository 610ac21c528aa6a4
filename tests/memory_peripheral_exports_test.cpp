// The memory-card and peripheral exports against a reader that records what
// it was asked and delivers what a test prepared: the handle lookup, pointer
// checks, what reaches the operation and what reaches the caller's buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "api/registry.h"
#include "reader/reader.h"
#include "reader/reader_impl.h"
#include "readerimpl/reader_base.h"
#include "readerimpl/transport_factory.h"
#include "ztReader.h"

namespace zt::test {
namespace {

// A transport with nothing behind it but a handle of its own.
class HandleOnlyTransport : public reader::readerimpl::ReaderBase {
public:
    using ReaderBase::ReaderBase;
    // The handle is given out only while the transport is open. Before Open and after Close the
    // answer is the invalid one, even though handle_ keeps its last value.
    uint64_t GetHandle() const override { return open_ ? handle_ : reader::readerimpl::kInvalidHandle; }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override {
        static std::atomic<uint64_t> next{0x5EED0000};
        // The atomic += yields the new value, so the first open gets 0x5EED0008 and the next
        // 0x5EED0010. Two transports therefore never share a handle within a run.
        handle_ = next += 8;
        open_ = true;
        return ResultOk;
    }
    int32_t Close() override {
        open_ = false;
        return ResultOk;
    }
    // Nothing ever arrives here. An operation that RecordingReader does not override would fail
    // with a timeout instead of passing by accident.
    int32_t Read(Bytes&, uint32_t) override { return ErrTimeout; }
    int32_t Write(const Bytes&) override { return ResultOk; }
    int32_t Purge() override { return 1; }
    int32_t SetTimeout(uint32_t) override { return 0; }
    int32_t IsOpen() const override { return open_ ? 1 : 0; }

private:
    bool open_ = false;
    uint64_t handle_ = reader::readerimpl::kInvalidHandle;
};

// What the operations received, and what they hand back.
struct Script {
    // Returned by each recorded operation unless it throws. A negative value also keeps back
    // deliver, counter and tracks, but not text.
    int32_t result = ResultOk;
    bool throwing = false;
    // Handed out as it is, whatever length was asked for, so a test can make the device answer too
    // much or too little.
    Bytes deliver;
    // Appended to the caller's string for failing results too, which lets the tests see whether an
    // export filters it.
    std::string text;
    Bytes tracks[3];
    int32_t counter = 0;

    // Holds the last operation only. The recorded values are not reset between calls, so a test
    // that expects no call clears this one first, and an operation leaves the fields it does not
    // use as they were.
    std::string called;
    uint32_t address = 0;
    uint32_t length = 0;
    uint8_t chip = 0;
    Bytes bytesIn;
    std::string textIn;
    std::vector<uint8_t> args;
};

// Each override records its arguments through one of the private helpers and answers from the
// script. The name passed on is that of the method itself, which the tests compare with the name
// of the export.
class RecordingReader : public reader::Reader {
public:
    using Reader::Reader;
    Script s;

    int32_t Open() override { return Impl().Transport()->Open(); }
    int32_t Close() override { return Impl().Transport()->Close(); }

    int32_t Read4442(uint32_t a, uint32_t l, Bytes& out) override { return read("Read4442", a, l, out); }
    int32_t PRead4442(uint32_t a, uint32_t l, Bytes& out) override { return read("PRead4442", a, l, out); }
    int32_t Read4428(uint32_t a, uint32_t l, Bytes& out) override { return read("Read4428", a, l, out); }
    int32_t PReadData4428(uint32_t a, uint32_t l, Bytes& out) override { return read("PReadData4428", a, l, out); }
    int32_t Read24CXX(uint32_t a, uint32_t l, Bytes& out, uint8_t chip) override {
        // The shared helper has no parameter for the chip number, so it is stored here before the
        // call is passed on.
        s.chip = chip;
        return read("Read24CXX", a, l, out);
    }
    int32_t Write4442(uint32_t a, const Bytes& in) override { return write("Write4442", a, in); }
    int32_t PWrite4442(uint32_t a, const Bytes& in) override { return write("PWrite4442", a, in); }
    int32_t Write4428(uint32_t a, const Bytes& in) override { return write("Write4428", a, in); }
    int32_t PWrite4428(uint32_t a, const Bytes& in) override { return write("PWrite4428", a, in); }
    int32_t PWriteData4428(uint32_t a, const Bytes& in) override { return write("PWriteData4428", a, in); }
    int32_t Write24CXX(uint32_t a, const Bytes& in, uint8_t chip) override {
        s.chip = chip;
        return write("Write24CXX", a, in);
    }
    // Passwords have no address, so 0 is recorded for them. The password itself ends up in bytesIn
    // like written data.
    int32_t VerifyPassword4442(const Bytes& in) override { return write("VerifyPassword4442", 0, in); }
    int32_t ChangePassword4442(const Bytes& in) override { return write("ChangePassword4442", 0, in); }
    int32_t VerifyPassword4428(const Bytes& in) override { return write("VerifyPassword4428", 0, in); }
    int32_t ChangePassword4428(const Bytes& in) override { return write("ChangePassword4428", 0, in); }
    int32_t ReadPassword4442(Bytes& out) override { return read("ReadPassword4442", 0, 0, out); }
    int32_t ReadPassword4428(Bytes& out) override { return read("ReadPassword4428", 0, 0, out); }
    int32_t GetErrorCounter4442(int32_t& c) override { return counter("GetErrorCounter4442", c); }
    int32_t GetErrorCounter4428(int32_t& c) override { return counter("GetErrorCounter4428", c); }

    int32_t KeyPadDownLoadMasterKeyAsc(uint8_t i, const Bytes& key) override {
        // The key numbers are stored separately because write records only an address and bytes.
        s.args = {i};
        return write("KeyPadDownLoadMasterKeyAsc", 0, key);
    }
    int32_t KeyPadDownLoadMasterKey(uint8_t i, const std::string& key) override {
        return textCall("KeyPadDownLoadMasterKey", {i}, key);
    }
    int32_t KeyPadDownLoadWorkkeyAsc(uint8_t m, uint8_t w, const Bytes& key) override {
        s.args = {m, w};
        return write("KeyPadDownLoadWorkkeyAsc", 0, key);
    }
    int32_t KeyPadDownLoadWorkkey(uint8_t m, uint8_t w, const std::string& key) override {
        return textCall("KeyPadDownLoadWorkkey", {m, w}, key);
    }
    int32_t KeyPadActiveKey(uint8_t m, uint8_t w) override { return plain("KeyPadActiveKey", {m, w}); }
    int32_t PassGetInputExt(uint8_t a, uint8_t b, uint8_t c, std::string& t) override {
        return textOut("PassGetInputExt", {a, b, c}, t);
    }
    int32_t PassGetInput(uint8_t a, uint8_t b, uint8_t c, std::string& t) override {
        return textOut("PassGetInput", {a, b, c}, t);
    }
    int32_t PassIn(uint8_t a, uint8_t b, uint8_t c) override { return plain("PassIn", {a, b, c}); }
    int32_t PassGet(std::string& t) override { return textOut("PassGet", {}, t); }
    int32_t PassCancel() override { return plain("PassCancel", {}); }
    int32_t LcdDispInfo(uint8_t r, uint8_t c, const std::string& t) override { return textCall("LcdDispInfo", {r, c}, t); }
    int32_t LcdDispFixedInfo(uint8_t a, uint8_t b, uint8_t c) override { return plain("LcdDispFixedInfo", {a, b, c}); }
    int32_t LcdClear(uint8_t a) override { return plain("LcdClear", {a}); }
    int32_t LcdCtlBackLight(uint8_t a) override { return plain("LcdCtlBackLight", {a}); }
    int32_t VoiceControl(uint8_t a) override { return plain("VoiceControl", {a}); }
    int32_t ReadMagCard(uint8_t t, Bytes& t1, Bytes& t2, Bytes& t3) override {
        const int32_t result = plain("ReadMagCard", {t});
        // The tracks are handed out only on success, so after a failure the caller's three byte
        // strings are as it passed them.
        if (result >= 0) {
            t1 = s.tracks[0];
            t2 = s.tracks[1];
            t3 = s.tracks[2];
        }
        return result;
    }

private:
    // The name is stored before the throw, so a test can still see which operation was reached.
    // The helpers store their arguments before they come here for the same reason.
    int32_t enter(const char* name) {
        s.called = name;
        if (s.throwing) throw std::runtime_error("device model failure");
        return s.result;
    }
    int32_t read(const char* name, uint32_t a, uint32_t l, Bytes& out) {
        s.address = a;
        s.length = l;
        const int32_t result = enter(name);
        // On failure out is not touched, so nothing prepared in deliver can leak into a failed
        // read.
        if (result >= 0) out = s.deliver;
        return result;
    }
    int32_t write(const char* name, uint32_t a, const Bytes& in) {
        s.address = a;
        s.bytesIn = in;
        return enter(name);
    }
    int32_t counter(const char* name, int32_t& c) {
        const int32_t result = enter(name);
        // The counter is set only on success, which leaves it to the export to keep the caller's
        // variable unchanged after an error.
        if (result >= 0) c = s.counter;
        return result;
    }
    int32_t plain(const char* name, std::vector<uint8_t> args) {
        s.args = std::move(args);
        return enter(name);
    }
    int32_t textCall(const char* name, std::vector<uint8_t> args, const std::string& text) {
        // The text is stored first because plain ends in enter, which may throw.
        s.textIn = text;
        return plain(name, std::move(args));
    }
    int32_t textOut(const char* name, std::vector<uint8_t> args, std::string& text) {
        const int32_t result = plain(name, std::move(args));
        // As ReaderRP does: the entered text also arrives with some failures.
        text += s.text;
        return result;
    }
};

class MemoryPeripheralExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered readers outlive their test, so each test opens a fresh port name instead of
        // meeting the reader of an earlier one.
        static int serial = 0;
        const std::string port = "memperiph-" + std::to_string(++serial);
        api::TheRegistry().SetReaderMaker(
            [this](const std::string& p, const std::string& q, std::unique_ptr<reader::Reader>& out) {
                // The factory is in place only while the reader is constructed, since that is when
                // it gets its transport. It is taken out again at once so that readers made
                // elsewhere are not given this one.
                reader::readerimpl::SetTransportFactory(
                    [](reader::readerimpl::TransportKind, const std::string& tp,
                       const std::string& tq) -> std::unique_ptr<reader::readerimpl::ReaderBase> {
                        return std::make_unique<HandleOnlyTransport>(tp, tq);
                    });
                auto made = std::make_unique<RecordingReader>(p, q);
                reader::readerimpl::SetTransportFactory({});
                const int32_t opened = made->Open();
                // Taken before the move, because made is empty afterwards. The registry owns the
                // reader, and the fixture keeps a plain pointer for setting up and inspecting the
                // script.
                device = made.get();
                out = std::move(made);
                return opened;
            });
        ASSERT_EQ(api::TheRegistry().OpenReader(port, "", handle), ResultOk);
        // The maker captures this fixture and is needed for one open only. Left in place, it would
        // be used by later opens after the fixture is gone.
        api::TheRegistry().SetReaderMaker({});
        ASSERT_NE(device, nullptr);
    }

    // Returns the reader's own script by reference, so changes take effect on the next call.
    Script& s() { return device->s; }

    // Registered readers live as long as the process; so does this one.
    RecordingReader* device = nullptr;
    uint64_t handle = 0;
};

// Differs from the bytes the tests deliver, so a position that still holds it was not written.
constexpr uint8_t kUntouched = 0xCC;

TEST_F(MemoryPeripheralExportsTest, EveryExportAnswersAnUnknownHandleWithoutCallingTheReader) {
    // Flipping one bit gives a value that cannot equal the real handle but looks much like it.
    const uint64_t unknown = handle ^ 0x1000000;
    uint8_t buffer[256];
    std::memset(buffer, kUntouched, sizeof buffer);
    char* text = reinterpret_cast<char*>(buffer);
    int32_t counter = -7;
    // Long enough for the longest input passed below, the 8 key bytes. The fixed-length passwords
    // need fewer.
    const uint8_t in[32] = {1, 2, 3};
    // The names are more than labels: without their first two letters they must equal what the
    // reader records. A new export belongs in this list under its exact name.
    const std::vector<std::pair<const char*, std::function<int32_t(uint64_t)>>> exports = {
        {"ztRead4442", [&](uint64_t h) { return ztRead4442(h, 0, 16, buffer); }},
        {"ztWrite4442", [&](uint64_t h) { return ztWrite4442(h, 0, 4, in); }},
        {"ztPRead4442", [&](uint64_t h) { return ztPRead4442(h, 0, 32, buffer); }},
        {"ztPWrite4442", [&](uint64_t h) { return ztPWrite4442(h, 0, 4, in); }},
        {"ztVerifyPassword4442", [&](uint64_t h) { return ztVerifyPassword4442(h, in); }},
        {"ztReadPassword4442", [&](uint64_t h) { return ztReadPassword4442(h, buffer); }},
        {"ztChangePassword4442", [&](uint64_t h) { return ztChangePassword4442(h, in); }},
        {"ztGetErrorCounter4442", [&](uint64_t h) { return ztGetErrorCounter4442(h, &counter); }},
        {"ztRead4428", [&](uint64_t h) { return ztRead4428(h, 0, 16, buffer); }},
        {"ztWrite4428", [&](uint64_t h) { return ztWrite4428(h, 0, 4, in); }},
        {"ztPReadData4428", [&](uint64_t h) { return ztPReadData4428(h, 0, 16, buffer); }},
        {"ztPWrite4428", [&](uint64_t h) { return ztPWrite4428(h, 0, 4, in); }},
        {"ztPWriteData4428", [&](uint64_t h) { return ztPWriteData4428(h, 0, 4, in); }},
        {"ztVerifyPassword4428", [&](uint64_t h) { return ztVerifyPassword4428(h, in); }},
        {"ztReadPassword4428", [&](uint64_t h) { return ztReadPassword4428(h, buffer); }},
        {"ztChangePassword4428", [&](uint64_t h) { return ztChangePassword4428(h, in); }},
        {"ztGetErrorCounter4428", [&](uint64_t h) { return ztGetErrorCounter4428(h, &counter); }},
        {"ztRead24CXX", [&](uint64_t h) { return ztRead24CXX(h, 2, 0, 16, buffer); }},
        {"ztWrite24CXX", [&](uint64_t h) { return ztWrite24CXX(h, 2, 0, 4, in); }},
        {"ztKeyPadDownLoadMasterKeyAsc", [&](uint64_t h) { return ztKeyPadDownLoadMasterKeyAsc(h, 1, 8, in); }},
        {"ztKeyPadDownLoadMasterKey", [&](uint64_t h) { return ztKeyPadDownLoadMasterKey(h, 1, "0011223344556677"); }},
        {"ztKeyPadDownLoadWorkkeyAsc", [&](uint64_t h) { return ztKeyPadDownLoadWorkkeyAsc(h, 1, 2, 8, in); }},
        {"ztKeyPadDownLoadWorkkey", [&](uint64_t h) { return ztKeyPadDownLoadWorkkey(h, 1, 2, "0011223344556677"); }},
        {"ztKeyPadActiveKey", [&](uint64_t h) { return ztKeyPadActiveKey(h, 1, 2); }},
        {"ztPassGetInputExt", [&](uint64_t h) { return ztPassGetInputExt(h, 30, 1, 2, text); }},
        {"ztPassGetInput", [&](uint64_t h) { return ztPassGetInput(h, 30, 1, 2, text); }},
        {"ztPassIn", [&](uint64_t h) { return ztPassIn(h, 30, 1, 2); }},
        {"ztPassGet", [&](uint64_t h) { return ztPassGet(h, text); }},
        {"ztPassCancel", [&](uint64_t h) { return ztPassCancel(h); }},
        {"ztLcdDispInfo", [&](uint64_t h) { return ztLcdDispInfo(h, 1, 1, "A"); }},
        {"ztLcdDispFixedInfo", [&](uint64_t h) { return ztLcdDispFixedInfo(h, 1, 2, 3); }},
        {"ztLcdClear", [&](uint64_t h) { return ztLcdClear(h, 1); }},
        {"ztLcdCtlBackLight", [&](uint64_t h) { return ztLcdCtlBackLight(h, 1); }},
        {"ztVoiceControl", [&](uint64_t h) { return ztVoiceControl(h, 1); }},
        {"ztReadMagCard", [&](uint64_t h) { return ztReadMagCard(h, 20, buffer); }},
    };
    s().deliver = Bytes(2, 0x11);  // fits every output
    s().text = "1234";
    for (const auto& [name, call] : exports) {
        SCOPED_TRACE(name);
        // The previous entry left its name here, so without clearing it the check for no call
        // would fail.
        s().called.clear();
        EXPECT_EQ(call(unknown), ErrInvalidHandle);
        EXPECT_TRUE(s().called.empty());
        // The same export with the right handle does reach the reader.
        EXPECT_GE(call(handle), 0);
        // For example, ztRead4442 without its first two letters is Read4442, the name the override
        // records. An export wired to the wrong operation is caught here even if its result looks
        // right.
        EXPECT_EQ(s().called, std::string(name).substr(2));
        std::memset(buffer, kUntouched, sizeof buffer);
        counter = -7;
    }
}

TEST_F(MemoryPeripheralExportsTest, NullPointersAreRefused) {
    // The other arguments are ones the exports accept, so the null pointer is the only reason for
    // a refusal. The list takes at least one export of each kind and not all of them.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"read", [&] { return ztRead4442(handle, 0, 16, nullptr); }},
        {"protection bits", [&] { return ztPRead4442(handle, 0, 32, nullptr); }},
        {"write", [&] { return ztWrite4428(handle, 0, 4, nullptr); }},
        {"password in", [&] { return ztVerifyPassword4442(handle, nullptr); }},
        {"password out", [&] { return ztReadPassword4428(handle, nullptr); }},
        {"counter", [&] { return ztGetErrorCounter4442(handle, nullptr); }},
        {"24Cxx write", [&] { return ztWrite24CXX(handle, 1, 0, 2, nullptr); }},
        {"key bytes", [&] { return ztKeyPadDownLoadWorkkeyAsc(handle, 1, 2, 16, nullptr); }},
        {"key text", [&] { return ztKeyPadDownLoadMasterKey(handle, 1, nullptr); }},
        {"PIN text", [&] { return ztPassGetInput(handle, 30, 1, 2, nullptr); }},
        {"PIN poll", [&] { return ztPassGet(handle, nullptr); }},
        {"LCD text", [&] { return ztLcdDispInfo(handle, 1, 1, nullptr); }},
        {"track record", [&] { return ztReadMagCard(handle, 20, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        s().called.clear();
        EXPECT_EQ(call(), ErrParameter);
        // The refusal has to come before the reader is called. For a write or a key, a later check
        // would mean the device had already acted.
        EXPECT_TRUE(s().called.empty());
    }
    // A length of zero needs no buffer.
    EXPECT_EQ(ztWrite4442(handle, 5, 0, nullptr), ResultOk);
    EXPECT_TRUE(s().bytesIn.empty());
}

TEST_F(MemoryPeripheralExportsTest, DataReadsWriteWhatWasReadAndCountIt) {
    using ReadExport = int32_t (*)(uint64_t, uint32_t, uint32_t, uint8_t*);
    // The 24Cxx export takes a chip number as well, so a lambda without captures fixes it at 11
    // and gives all three the same pointer type.
    const std::vector<std::pair<const char*, ReadExport>> reads = {
        {"Read4442", ztRead4442},
        {"Read4428", ztRead4428},
        {"Read24CXX", [](uint64_t h, uint32_t a, uint32_t l, uint8_t* d) { return ztRead24CXX(h, 11, a, l, d); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        uint8_t buffer[40];
        std::memset(buffer, kUntouched, sizeof buffer);
        // The previous entry ended with ErrMemoryRead in the script, so success has to be set
        // again here.
        s().result = ResultOk;
        s().deliver.assign(16, 0);
        // The bytes run from 0xA0 to 0xAF and are all different, so a shifted or swapped copy
        // would not compare equal.
        for (int i = 0; i < 16; ++i) s().deliver[i] = static_cast<uint8_t>(0xA0 + i);
        // The reader itself returned ResultOk. The 16 is the number of bytes delivered, which the
        // export puts in its place.
        EXPECT_EQ(read(handle, 32, 16, buffer), 16);
        EXPECT_EQ(s().called, name);
        EXPECT_EQ(s().address, 32u);
        EXPECT_EQ(s().length, 16u);
        EXPECT_EQ(Bytes(buffer, buffer + 16), s().deliver);
        EXPECT_EQ(buffer[16], kUntouched);

        // A device that answers more than was asked is refused, not cut.
        std::memset(buffer, kUntouched, sizeof buffer);
        // Nine bytes for a read of eight is the smallest excess. The first byte must stay
        // untouched, so the size is checked before any copying starts.
        s().deliver.assign(9, 0x5A);
        EXPECT_EQ(read(handle, 0, 8, buffer), ErrBufferOverflow);
        EXPECT_EQ(buffer[0], kUntouched);

        std::memset(buffer, kUntouched, sizeof buffer);
        // A failure of the reader is passed on with its own code, not replaced by a general one.
        s().result = ErrMemoryRead;
        EXPECT_EQ(read(handle, 0, 8, buffer), ErrMemoryRead);
        EXPECT_EQ(buffer[0], kUntouched);
    }
    // Only the 24Cxx entry sets the chip, so checking once after the loop is enough.
    EXPECT_EQ(s().chip, 11);
}

TEST_F(MemoryPeripheralExportsTest, ShapedReadsAreWrittenAsDelivered) {
    uint8_t buffer[40];
    std::memset(buffer, kUntouched, sizeof buffer);
    s().deliver = Bytes(32, 1);
    // Here 4 is asked for and 32 bytes are written, unlike the data reads above, which refuse more
    // than was asked. The caller's buffer must have room for the full 32 whatever length it
    // passes.
    EXPECT_EQ(ztPRead4442(handle, 0, 4, buffer), 32);
    EXPECT_EQ(buffer[31], 1);
    EXPECT_EQ(buffer[32], kUntouched);

    s().deliver = {0x12, 0x34, 0x56};
    // The result now equals the number of bytes delivered, and the caller must see 3, not a sum of
    // the two.
    s().result = 3;
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(ztReadPassword4442(handle, buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x12, 0x34, 0x56, kUntouched}));

    s().result = ErrDataLength;
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(ztReadPassword4428(handle, buffer), ErrDataLength);
    EXPECT_EQ(buffer[0], kUntouched);
}

TEST_F(MemoryPeripheralExportsTest, WritesPassExactlyTheCallersBytes) {
    using WriteExport = int32_t (*)(uint64_t, uint32_t, uint32_t, const uint8_t*);
    const std::vector<std::pair<const char*, WriteExport>> writes = {
        {"Write4442", ztWrite4442},     {"PWrite4442", ztPWrite4442},         {"Write4428", ztWrite4428},
        {"PWrite4428", ztPWrite4428},   {"PWriteData4428", ztPWriteData4428},
        {"Write24CXX", [](uint64_t h, uint32_t a, uint32_t l, const uint8_t* d) { return ztWrite24CXX(h, 6, a, l, d); }},
    };
    // More bytes than are written below. Only the first five may arrive, so an export that ignored
    // the length would also pass on 4, 3 and 2.
    const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // The previous entry left a write error in the script.
        s().result = 0;
        EXPECT_EQ(write(handle, 0x40, 5, data), 0);
        EXPECT_EQ(s().called, name);
        EXPECT_EQ(s().address, 0x40u);
        EXPECT_EQ(s().bytesIn, (Bytes{9, 8, 7, 6, 5}));
        s().result = ErrMemoryWrite;
        EXPECT_EQ(write(handle, 0, 1, data), ErrMemoryWrite);
    }
    EXPECT_EQ(s().chip, 6);
}

TEST_F(MemoryPeripheralExportsTest, PasswordsAreTakenAtTheirFixedLength) {
    // Longer than any of the passwords, so taking too many bytes shows up in what the reader
    // received.
    const uint8_t memory[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    using PasswordExport = int32_t (*)(uint64_t, const uint8_t*);
    // These exports have no length parameter. The SLE4442 password is three bytes and the SLE4428
    // one is two, and the caller has to supply at least that many.
    const std::vector<std::tuple<const char*, PasswordExport, Bytes>> cases = {
        {"VerifyPassword4442", ztVerifyPassword4442, {0x11, 0x22, 0x33}},
        {"ChangePassword4442", ztChangePassword4442, {0x11, 0x22, 0x33}},
        {"VerifyPassword4428", ztVerifyPassword4428, {0x11, 0x22}},
        {"ChangePassword4428", ztChangePassword4428, {0x11, 0x22}},
    };
    for (const auto& [name, call, expected] : cases) {
        SCOPED_TRACE(name);
        // A rejected password shows both things at once: its code reaches the caller, and the
        // bytes are recorded all the same because that happens before the result is returned.
        s().result = ErrMemoryPassword;
        EXPECT_EQ(call(handle, memory), ErrMemoryPassword);
        EXPECT_EQ(s().called, name);
        EXPECT_EQ(s().bytesIn, expected);
    }
}

TEST_F(MemoryPeripheralExportsTest, ErrorCounterIsWrittenOnlyOnSuccess) {
    int32_t counter = -1;
    s().counter = 3;
    EXPECT_EQ(ztGetErrorCounter4442(handle, &counter), ResultOk);
    EXPECT_EQ(counter, 3);
    // Set back so that the 3 from the successful call cannot be mistaken for a write by the
    // failing one.
    counter = -1;
    s().result = ErrNoCard;
    EXPECT_EQ(ztGetErrorCounter4428(handle, &counter), ErrNoCard);
    EXPECT_EQ(counter, -1);
}

TEST_F(MemoryPeripheralExportsTest, KeyExportsPassTheKeyAsGiven) {
    // The array is longer than the 16 bytes passed, so only the length argument decides where the
    // key ends.
    const uint8_t key[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(ztKeyPadDownLoadMasterKeyAsc(handle, 4, 16, key), ResultOk);
    EXPECT_EQ(s().bytesIn, Bytes(key, key + 16));
    EXPECT_EQ(s().args, std::vector<uint8_t>{4});

    s().result = ErrParameter;
    EXPECT_EQ(ztKeyPadDownLoadMasterKeyAsc(handle, 4, 0, key), ErrParameter);
    // The previous call left 16 bytes here, so an empty value shows that the reader was asked with
    // an empty key. The refusal of a zero length is the reader's answer and not a check in the
    // export.
    EXPECT_TRUE(s().bytesIn.empty());

    s().result = ResultOk;
    // The space inside the key text has to survive. The export does not parse the digits, and what
    // counts as a well-formed key is left to the reader.
    EXPECT_EQ(ztKeyPadDownLoadWorkkey(handle, 1, 2, "00112233 44556677"), ResultOk);
    EXPECT_EQ(s().textIn, "00112233 44556677");
    EXPECT_EQ(s().args, (std::vector<uint8_t>{1, 2}));
}

TEST_F(MemoryPeripheralExportsTest, BlockingPinEntryWritesTheTextOnSuccessOnly) {
    char text[64];
    s().text = "123456";
    std::memset(text, kUntouched, sizeof text);
    // The reader returned ResultOk, and the 6 is the length of the text. ztPassGetInput below
    // writes the same text but returns ResultOk, so the two are not interchangeable for a caller
    // that uses the count.
    EXPECT_EQ(ztPassGetInputExt(handle, 30, 2, 9, text), 6);
    EXPECT_STREQ(text, "123456");
    EXPECT_EQ(s().args, (std::vector<uint8_t>{30, 2, 9}));

    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(ztPassGetInput(handle, 30, 2, 9, text), ResultOk);
    EXPECT_STREQ(text, "123456");

    // The text is still 123456 and the reader appends it despite the failure. It is the export
    // that must hold it back, so a partly entered PIN does not reach the caller.
    s().result = ErrPinTimeout;
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(ztPassGetInputExt(handle, 30, 2, 9, text), ErrPinTimeout);
    EXPECT_EQ(static_cast<uint8_t>(text[0]), kUntouched);
}

TEST_F(MemoryPeripheralExportsTest, PinPollingAlwaysWritesAText) {
    struct Case {
        const char* name;
        int32_t result;
        std::string delivered;
        int32_t expected;
        std::string written;
    };
    // Success returns the length of the text, 4 for 8642. An unfinished entry keeps its code but
    // still delivers the text, here two stars for two keys. Any text that comes with another
    // failure is replaced by an empty string.
    const std::vector<Case> cases = {
        {"finished", ResultOk, "8642", 4, "8642"},
        {"two keys so far", ErrPinIncomplete, "**", ErrPinIncomplete, "**"},
        {"cancelled", ErrPinCancelled, "", ErrPinCancelled, ""},
        {"other failure with stray text", ErrNotInPinEntry, "zz", ErrNotInPinEntry, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[16];
        // No zero byte is left in the buffer, so the comparison below holds only if the export has
        // written the terminator itself, for an empty text too.
        std::memset(text, kUntouched, sizeof text);
        s().result = c.result;
        s().text = c.delivered;
        EXPECT_EQ(ztPassGet(handle, text), c.expected);
        EXPECT_EQ(std::string(text), c.written);
    }
}

// The record starts with three length bytes. Track 1 follows at 3 with room for 80 bytes, track 2
// at 83 with 41, and track 3 at 124. The offsets are fixed and do not depend on how long the
// tracks are.
TEST_F(MemoryPeripheralExportsTest, MagneticRecordHoldsLengthsAndTracksInTheirAreas) {
    uint8_t record[240];
    std::memset(record, kUntouched, sizeof record);
    s().tracks[0].clear();
    s().tracks[1] = Bytes(37, 0x32);
    s().tracks[2].clear();
    EXPECT_EQ(ztReadMagCard(handle, 20, record), ResultOk);
    EXPECT_EQ(s().args, std::vector<uint8_t>{20});
    EXPECT_EQ(Bytes(record, record + 3), (Bytes{0, 37, 0}));
    // 37 bytes from offset 83 end before 120, so 120 is the first byte that must stay as it was.
    EXPECT_EQ(Bytes(record + 83, record + 120), Bytes(37, 0x32));
    EXPECT_EQ(record[120], kUntouched);
    // The areas of the empty tracks are neither cleared nor filled, so a caller has to go by the
    // lengths and not by the contents.
    EXPECT_EQ(Bytes(record + 3, record + 83), Bytes(80, kUntouched));
    EXPECT_EQ(Bytes(record + 124, record + 240), Bytes(116, kUntouched));

    s().tracks[0] = Bytes(79, 0x31);
    s().tracks[2] = Bytes(107, 0x33);
    EXPECT_EQ(ztReadMagCard(handle, 20, record), ResultOk);
    // Track 2 still has the 37 bytes set earlier, and all three tracks are now filled together.
    EXPECT_EQ(Bytes(record, record + 3), (Bytes{79, 37, 107}));
    // The last bytes of tracks 1 and 3 sit at 3 + 78 = 81 and 124 + 106 = 230. Checking the ends
    // shows that the full length was copied to the right place.
    EXPECT_EQ(record[3 + 78], 0x31);
    EXPECT_EQ(record[124 + 106], 0x33);

    std::memset(record, kUntouched, sizeof record);
    s().result = ErrMagData;
    EXPECT_EQ(ztReadMagCard(handle, 20, record), ErrMagData);
    EXPECT_EQ(Bytes(record, record + 240), Bytes(240, kUntouched));

    // A track longer than its area would run into the next one.
    s().result = ResultOk;
    // One byte more than the 41 that fit between 83 and 124. Even the length bytes and track 1
    // must stay untouched, so all the lengths have to be checked before anything is written.
    s().tracks[1] = Bytes(42, 0x32);
    EXPECT_EQ(ztReadMagCard(handle, 20, record), ErrDataLength);
    EXPECT_EQ(Bytes(record, record + 240), Bytes(240, kUntouched));
}

TEST_F(MemoryPeripheralExportsTest, DisplayAndVoiceArgumentsArePassedInOrder) {
    EXPECT_EQ(ztLcdDispInfo(handle, 2, 5, "Z&T"), ResultOk);
    EXPECT_EQ(s().textIn, "Z&T");
    EXPECT_EQ(s().args, (std::vector<uint8_t>{2, 5}));
    EXPECT_EQ(ztLcdDispFixedInfo(handle, 2, 1, 10), ResultOk);
    // The three values differ, so two arguments passed in the wrong order would show here.
    EXPECT_EQ(s().args, (std::vector<uint8_t>{2, 1, 10}));
    EXPECT_EQ(ztPassIn(handle, 30, 4, 6), ResultOk);
    EXPECT_EQ(s().args, (std::vector<uint8_t>{30, 4, 6}));
    // The text is handed to the reader unchecked, and its verdict comes back as the result of the
    // export.
    s().result = ErrNotGb2312;
    EXPECT_EQ(ztLcdDispInfo(handle, 2, 5, "\x0A"), ErrNotGb2312);
}

TEST_F(MemoryPeripheralExportsTest, AnExceptionInsideTheReaderBecomesAResultCode) {
    // The exception is raised inside the recorded operation, after the handle and the pointers
    // have been accepted. It must not leave an exported function, whose callers expect a number.
    s().throwing = true;
    uint8_t buffer[16];
    std::memset(buffer, kUntouched, sizeof buffer);
    char text[8] = "keep";
    // Only the sign is fixed, so the code chosen for an exception may change as long as it stays
    // negative. The three calls stand for exports that return bytes, text and a record.
    EXPECT_LT(ztRead4442(handle, 0, 16, buffer), 0);
    EXPECT_LT(ztPassGetInput(handle, 30, 1, 2, text), 0);
    EXPECT_LT(ztReadMagCard(handle, 20, buffer), 0);
    EXPECT_EQ(buffer[0], kUntouched);
    // The text is unchanged, not emptied, so the export writes to the caller only after the
    // operation has returned.
    EXPECT_STREQ(text, "keep");
}

}  // namespace
}  // namespace zt::test
