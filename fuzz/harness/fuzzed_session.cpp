/*
 * Runs one fuzzed session: routes a simulated device to a fixed port, opens a reader on it through
 * ztDevOpen, runs operations picked by the input and leaves the reader fit for reuse. Device
 * answers and operation choices come from the same FuzzInput, so the order of reads decides what
 * each byte means. Run and RunExports loop over a table of operations and set the handle again
 * after each one, because an operation may overwrite it. The destructor detaches the devices,
 * resets the reader and closes it. The functions at the end write the matching seed bytes.
 */
#include "fuzzed_session.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "api/registry.h"
#include "bounded.h"
#include "called_exports.h"
#include "export_arguments.h"
#include "protocol/protocol.h"
#include "protocol/protocol_ztrp.h"
#include "reader/reader_dp.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp_device_support.h"
#include "fuzzed_ports.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

struct Line {
    const char* port;
    const char* param;
};
constexpr Line kSerialLine{"COM7", "115200"};
constexpr Line kUsbLine{"USB1", ""};
// A USB reader that announces the older family: the RP reader steps aside.
constexpr Line kDpLine{"USB2", ""};
// The routes of the simulated ports; a text that names one of them opens it
// with its own parameter, so that no run registers a reader under a new pair
// of texts that a later run would find.
constexpr Line kRoutes[] = {kSerialLine, kUsbLine, kDpLine};
constexpr int32_t kBauds[] = {115200, 9600, 1200, 0};
// Enough for the longest chains of operations; more would only repeat.
constexpr int kMostOperations = 24;
constexpr uint16_t kOperationBits = 0x1FF;
constexpr unsigned kHandleKindShift = 13;
constexpr uint16_t kNullPointers = 0x1000;
// Kinds 0 to 4 have no name here; chooseHandle gives them the live handle.
enum HandleKind : unsigned { kZeroHandle = 5, kAllOnesHandle = 6, kStaleHandle = 7 };

// What an earlier session may have left in a reader that the next one reuses.
void PutBack(reader::Reader& reader) {
    reader::ReaderImpl& impl = reader.Impl();
    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    // Cleared before the DP branch returns, so it applies to whichever family the reader has.
    if (reader::protocol::ProtocolZTRP* protocol = reader::rpdevice::RpProtocol(impl)) protocol->encrypted = 0;
    if (reader::ReaderDP* dp = reader::AsReaderDP(reader)) {
        dp->cardUid.clear();
        dp->targetData.clear();
        return;
    }
    if (reader::readerimpl::ReaderBase* transport = impl.Transport()) {
        // The same numbers as in DeviceInformation: 0x0200 is 512, 0x0400 is 1024, byte 8 is 0 and
        // byte 9 is 2.
        transport->maxFrameLength = 512;
        transport->infoWord6 = 1024;
        transport->configSize = 1024;
        transport->infoByte9 = 2;
        transport->infoByte8 = 0;
    }
}

}  // namespace

// The port must be routed before open, which already needs the device's answers. For RP the line
// byte is read first, so the bytes after it are left for those answers; DP has no line byte.
Session::Session(FuzzInput& input, Generation generation) : input(input) {
    if (generation == Generation::DP) {
        dpDevice_ = std::make_shared<FuzzedDpDevice>(input, true);
        sim::LoopbackOptions options;
        options.transportType = reader::readerimpl::kTransportUsb;
        options.protocolFamily = reader::protocol::kFamilyDP;
        AddFuzzedPort(kDpLine.port, dpDevice_, options);
        open(kDpLine.port, kDpLine.param);
        return;
    }
    rpDevice_ = std::make_shared<FuzzedRpDevice>(input);
    const uint8_t line = input.Byte();
    const Line& chosen = (line & kLineUsb) != 0 ? kUsbLine : kSerialLine;
    sim::LoopbackOptions options;
    if (&chosen == &kUsbLine) options.transportType = reader::readerimpl::kTransportUsb;
    AddFuzzedPort(chosen.port, rpDevice_, options);
    open(chosen.port, chosen.param);
    if (reader_ != nullptr && (line & kLineEncrypted) != 0) ztDevSetTransferMode(handle, 1);
}

// Keeps the bare pointers for later reopening, so both texts must outlive the session; the route
// constants do. If the open fails, reader_ stays null.
void Session::open(const char* port, const char* param) {
    port_ = port;
    param_ = param;
    api::TheRegistry().ClearLastRemark();
    const int32_t opened = ztDevOpen(port, param, &handle);
    Trace("ztDevOpen", opened);
    if (opened == ResultOk) reader_ = api::TheRegistry().FindReader(handle);
    liveHandle_ = handle;
    // A handle no reader has had yet, until the reader's own one changes.
    staleHandle_ = handle + 0x100;
}

// Undoes whatever an operation wrote to handle. When the reader's handle has changed, say from
// 0x10 to 0x11, 0x10 becomes the stale one. Without a reader the live handle is all ones.
void Session::refreshHandle() {
    const uint64_t now = reader_ != nullptr ? reader_->Impl().Handle() : ~uint64_t{0};
    if (now != liveHandle_) {
        staleHandle_ = liveHandle_;
        liveHandle_ = now;
    }
    handle = liveHandle_;
}

uint64_t Session::chooseHandle(unsigned kind) const {
    switch (kind) {
        case kZeroHandle: return 0;
        case kAllOnesHandle: return ~uint64_t{0};
        case kStaleHandle: return staleHandle_;
        default: return liveHandle_;
    }
}

void Session::closeIfOther(int64_t opened) {
    if (opened < 0) return;
    // Saved first, because refreshHandle overwrites the handle the open has just delivered.
    const uint64_t other = handle;
    refreshHandle();
    if (other != liveHandle_) ztDevClose(other);
}

void Session::OpenFromInput() {
    const uint8_t pick = input.Byte();
    if (pick % 2 == 0) {
        closeIfOther(ztDevOpen(port_, param_, &handle));
        return;
    }
    const args::Text port(*this), param(*this);
    const char* paramText = param.get();
    for (const Line& route : kRoutes)
        if (std::string(port.get()) == route.port) paramText = route.param;
    closeIfOther(ztDevOpen(port.get(), paramText, &handle));
}

void Session::OpenLegacyFromInput(int64_t (*openLegacy)(uint16_t, uint32_t)) {
    // Read in its own statement: C++ leaves the evaluation order of arguments open, and a seed
    // must mean the same under any compiler.
    const uint16_t port = input.U16();
    const int64_t opened = openLegacy(port, static_cast<uint32_t>(kBauds[input.Byte() % 4]));
    // These exports return the handle as their result, so it is stored where closeIfOther looks
    // for it.
    if (opened >= 0) handle = static_cast<uint64_t>(opened);
    closeIfOther(opened);
}

void Session::OpenCompactFromInput(int32_t (*openCompact)(const char*, uint64_t*, int32_t)) {
    const args::Text port(*this);
    closeIfOther(openCompact(port.get(), &handle, kBauds[input.Byte() % 4]));
}

Session::~Session() {
    // Detached before the close, so that commands sent while closing take nothing more from the
    // input.
    if (rpDevice_) rpDevice_->Detach();
    if (dpDevice_) dpDevice_->Detach();
    if (reader_ == nullptr) return;
    PutBack(*reader_);
    reader_->Close();
}

// The table must not be empty, since its size is the divisor that picks the operation.
void Session::Run(std::span<const Operation> operations) {
    if (reader_ == nullptr) return;
    for (int done = 0; done < kMostOperations && !input.Empty(); ++done) {
        operations[input.Byte() % operations.size()].run(*this);
        // A transport closed after an I/O error reopens with a new handle,
        // which an application would get from opening the reader again.
        handle = reader_->Impl().Handle();
    }
}

void Session::RunExports(std::span<const Operation> operations) {
    // After a failed open this sets the live handle to all ones before the first choice is made.
    refreshHandle();
    for (int done = 0; done < kMostOperations && !input.Empty(); ++done) {
        const uint16_t choice = input.U16();
        const Operation& operation = operations[(choice & kOperationBits) % operations.size()];
        // Example: 0xE003 has top bits 7, bit 12 clear and low bits 3, so operation 3 runs with
        // the stale handle and real pointers.
        handle = chooseHandle(choice >> kHandleKindShift);
        nullPointers = (choice & kNullPointers) != 0;
        current = operation.name;
        NoteCalled(operation.name);
        operation.run(*this);
        refreshHandle();
    }
}

// An index below 512 leaves the upper bits zero, which means the live handle and no null pointers.
// An unknown name aborts, so a renamed operation cannot silently yield a seed for another one.
uint16_t OperationChoice(std::span<const Operation> operations, const char* name) {
    for (std::size_t i = 0; i < operations.size(); ++i)
        if (std::string(operations[i].name) == name) return static_cast<uint16_t>(i);
    std::fprintf(stderr, "no operation named %s\n", name);
    std::abort();
}

// The name must be among the first 256 entries, as the index is cut to one byte.
uint8_t OperationByte(std::span<const Operation> operations, const char* name) {
    return static_cast<uint8_t>(OperationChoice(operations, name));
}

void WriteOpening(InputWriter& out, uint8_t line) {
    out.Byte(line);
    WriteOpeningAnswers(out);
}

Bytes DeviceInformation() { return {0x0B, 0xB8, 0x02, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0}; }

void WriteOpeningAnswers(InputWriter& out) {
    AnswerWriter answers{out};
    // The information block goes before the remark, in the order the open asks for them. In the
    // input it is kind byte 0, length 16, then the sixteen bytes.
    answers.Frame(DeviceInformation());
    const std::string remark = api::kExpectedRemark + std::string(" fuzz");
    answers.Frame(Bytes(remark.begin(), remark.end()));
}

}  // namespace zt::fuzz
