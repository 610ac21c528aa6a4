/*
 * Serves one control call on a slot whose lock the caller already holds. The code is either the
 * feature request, answered with a list, or is looked up in a table of handlers. Handlers share
 * one Call, and their successful answers go through a single bounded copy that also sets the
 * written count.
 */
#include "part10_control.h"

extern "C" {
#include <reader.h>
}

#include <cstring>

#include "escape.h"
#include "pad_pin.h"
#include "part10_features.h"
#include "usb_ids.h"

namespace zt::pcsc {
namespace {

// The LCD of both generations: 128 x 64 dots, four lines of sixteen 8x16
// cells (eight Chinese characters).
constexpr uint8_t kLcdLines = 4;
constexpr uint8_t kLcdCharacters = 16;
// A PIN operation answers at least two status bytes.
constexpr std::size_t kStatusBytes = 2;

// Only references and views of the caller's objects: a Call must not outlive the control call it
// was made for.
struct Call {
    IfdReader& reader;
    Slot& slot;
    ByteView request;
    std::span<uint8_t> answer;
    DWORD& written;
};

// The size is tested before anything is copied, so an answer too long leaves the buffer untouched
// and the count at 0.
RESPONSECODE give(const Bytes& bytes, Call& call) {
    if (bytes.size() > call.answer.size()) return IFD_ERROR_INSUFFICIENT_BUFFER;
    if (!bytes.empty()) std::memcpy(call.answer.data(), bytes.data(), bytes.size());
    call.written = static_cast<DWORD>(bytes.size());
    return IFD_SUCCESS;
}

PadProperties propertiesOf(IfdReader& reader) {
    return {kLcdLines, kLcdCharacters, kPadDigits, reader.Version(), UsbIdsOf(reader.Device())};
}

RESPONSECODE failureCode(int32_t result) {
    if (result == ErrCardNotPowered) return IFD_ICC_NOT_PRESENT;
    if (result == ErrBufferOverflow) return IFD_ERROR_INSUFFICIENT_BUFFER;
    return IFD_COMMUNICATION_ERROR;
}

using PinOperation = int32_t (*)(reader::Reader&, Slot&, ByteView, std::size_t, Bytes&);

RESPONSECODE runPin(Call& call, PinOperation operation) {
    // Tested before the operation starts, so nobody types a PIN whose outcome could not be
    // delivered.
    if (call.answer.size() < kStatusBytes) return IFD_ERROR_INSUFFICIENT_BUFFER;
    Bytes response;
    const int32_t result = operation(call.reader.Device(), call.slot, call.request, call.answer.size(), response);
    return result < 0 ? failureCode(result) : give(response, call);
}

RESPONSECODE verifyPin(Call& call) { return runPin(call, VerifyPinOnPad); }
RESPONSECODE modifyPin(Call& call) { return runPin(call, ModifyPinOnPad); }
RESPONSECODE pinProperties(Call& call) { return give(PinProperties(propertiesOf(call.reader)), call); }
RESPONSECODE tlvProperties(Call& call) { return give(TlvProperties(propertiesOf(call.reader)), call); }

// A well-formed escape answers the library's result, 4 bytes little-endian.
RESPONSECODE escape(Call& call) {
    // No value means the request was refused; a negative library result still counts as success
    // here and travels in the answer. For example, -161 is 0xFFFFFF5F and goes out as 5F FF FF FF.
    const std::optional<int32_t> result = RunEscape(call.reader.Device(), call.request);
    if (!result) return IFD_ERROR_NOT_SUPPORTED;
    Bytes answer;
    appendLe32(answer, static_cast<uint32_t>(*result));
    return give(answer, call);
}

struct Handler {
    uint8_t tag;
    bool needsPinPad;
    RESPONSECODE (*run)(Call&);
};

constexpr Handler kHandlers[] = {
    {FEATURE_VERIFY_PIN_DIRECT, true, verifyPin},     {FEATURE_MODIFY_PIN_DIRECT, true, modifyPin},
    {FEATURE_IFD_PIN_PROPERTIES, true, pinProperties}, {FEATURE_GET_TLV_PROPERTIES, false, tlvProperties},
    {FEATURE_CCID_ESC_COMMAND, false, escape},
};

// The slots whose card a person types a PIN for: the user's card, and a
// card in the field where APDUs reach it.
bool hasPinPad(const IfdReader& reader, std::size_t slotNumber) {
    const Generation& generation = reader.Kind();
    if (slotNumber >= generation.slots.size()) return false;
    const SlotKind kind = generation.slots[slotNumber].kind;
    // An RP field has no seat for APDUs, so slot 1 is refused there, while on a DP reader it has
    // seat 1 and qualifies. SAM slots fail both tests on either generation.
    return kind == SlotKind::Contact || (kind == SlotKind::Field && generation.fieldSeat != kNoSeat);
}

}  // namespace

RESPONSECODE Part10Control(IfdReader& reader, std::size_t slotNumber, Slot& slot, uint32_t code, ByteView request,
                           std::span<uint8_t> answer, DWORD& written) {
    written = 0;
    Call call{reader, slot, request, answer, written};
    const bool pinPad = hasPinPad(reader, slotNumber);
    // The list is built from the same flag that gates the handlers below, so the two must keep
    // using one value.
    if (code == CM_IOCTL_GET_FEATURE_REQUEST) return give(FeatureList(pinPad), call);
    for (const Handler& handler : kHandlers) {
        if (FeatureCode(handler.tag) != code) continue;
        // Leaving the loop gives a PIN feature on such a slot the same answer as an unknown code.
        if (handler.needsPinPad && !pinPad) break;
        return handler.run(call);
    }
    return IFD_ERROR_NOT_SUPPORTED;
}

}  // namespace zt::pcsc
