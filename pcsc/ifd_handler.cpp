// The IFD handler entry points (API 3.0) pcscd calls. The LUN's high 16
// bits number the reader among those this driver serves, the low 16 bits the
// slot. No exception leaves an entry point.

// pcsc-lite's headers declare the entry points without C linkage of their own.
extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "channel.h"
#include "ifd_reader.h"
#include "part10_control.h"
#include "vendor_version.h"

// pcscd finds the entry points by name in the loaded library, so they need C linkage, and they
// stay visible when the build hides other symbols.
#define ZT_IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zt::Bytes;
using zt::pcsc::IfdReader;

// How many readers one driver serves at once.
constexpr DWORD kMostReaders = 16;
constexpr char kVendorName[] = "ztReader";

// pcscd opens and closes a channel for each slot of a reader: the first
// opens the reader, the last close closes it.
class ReaderTable {
public:
    // Hands out a shared reference, so the table's lock is held just for the lookup and not while
    // a card is being used.
    std::shared_ptr<IfdReader> Find(DWORD lun) {
        const std::lock_guard<std::mutex> guard(lock_);
        auto found = readers_.find(lun >> 16);
        return found == readers_.end() ? nullptr : found->second.reader;
    }
    // A further slot of a reader already open.
    bool AddSlot(DWORD lun) {
        // Lookup and count are one step under the lock; otherwise a close on another thread could
        // erase the entry in between.
        const std::lock_guard<std::mutex> guard(lock_);
        auto found = readers_.find(lun >> 16);
        if (found == readers_.end()) return false;
        ++found->second.channels;
        return true;
    }
    // The channel that opened the reader is counted at once, hence the 1. Fails when the table is
    // full or the reader number is already taken, as when two threads open the same reader
    // together; the refused reader is then released.
    bool Add(DWORD lun, std::shared_ptr<IfdReader> reader) {
        const std::lock_guard<std::mutex> guard(lock_);
        if (readers_.size() >= kMostReaders) return false;
        return readers_.emplace(lun >> 16, Entry{std::move(reader), 1}).second;
    }
    // A call still under way keeps its reader until it returns.
    bool Remove(DWORD lun) {
        const std::lock_guard<std::mutex> guard(lock_);
        auto found = readers_.find(lun >> 16);
        if (found == readers_.end()) return false;
        // With slots 0 and 1 open the count is 2: the first close leaves 1 and the entry stays,
        // the second reaches 0 and drops it.
        if (--found->second.channels == 0) readers_.erase(found);
        return true;
    }

private:
    struct Entry {
        std::shared_ptr<IfdReader> reader;
        int channels;
    };
    // Guards the map and the channel counts, not the use of a reader; for that each slot has its
    // own lock.
    std::mutex lock_;
    std::map<DWORD, Entry> readers_;
};

// Built in static storage and never destroyed: pcscd ends with exit() while
// its threads still poll the slots, and a table destroyed under them would be
// used after its end. (Nor is it on the heap, where it would leak each time
// a test unloads the driver.)
ReaderTable& table() {
    alignas(ReaderTable) static unsigned char storage[sizeof(ReaderTable)];
    static ReaderTable* const readers = new (storage) ReaderTable;
    return *readers;
}

// LUN 0x00010002 is slot 2 of the reader kept under key 1.
std::size_t slotOf(DWORD lun) { return lun & 0xFFFF; }

// Runs `use` on the slot the LUN names, with the slot's lock held.
template <class Use>
RESPONSECODE withSlot(DWORD lun, Use use) {
    try {
        // Declared before `held` so that it is destroyed after it: the slot's mutex lives in the
        // reader and must be unlocked before the last reference may go.
        const std::shared_ptr<IfdReader> reader = table().Find(lun);
        if (!reader) return IFD_NO_SUCH_DEVICE;
        IfdReader::Held held = reader->Take(slotOf(lun));
        // A slot number past the reader's last slot comes back from Take without a slot.
        if (!held.slot) return IFD_COMMUNICATION_ERROR;
        return use(*reader, *held.slot);
    } catch (...) {
        return IFD_COMMUNICATION_ERROR;
    }
}

struct CodeMap {
    int32_t result;
    RESPONSECODE code;
};

constexpr CodeMap kTransmitCodes[] = {
    {zt::ErrBufferOverflow, IFD_ERROR_INSUFFICIENT_BUFFER},
    {zt::ErrCardNotPowered, IFD_ICC_NOT_PRESENT},
    {zt::ErrNoCard, IFD_ICC_NOT_PRESENT},
    {zt::ErrCommandUnsupported, IFD_NOT_SUPPORTED},
    {zt::ErrDataLength, IFD_ERROR_NOT_SUPPORTED},  // an APDU too long or too short for the slot
    {zt::ErrTimeout, IFD_RESPONSE_TIMEOUT},
};

RESPONSECODE transmitCode(int32_t result) {
    if (result >= 0) return IFD_SUCCESS;
    for (const CodeMap& entry : kTransmitCodes)
        if (entry.result == result) return entry.code;
    return IFD_COMMUNICATION_ERROR;
}

// Copies a value for GetCapabilities when it fits the caller's room.
RESPONSECODE answer(const void* value, std::size_t length, PDWORD room, PUCHAR into) {
    // A value too long is refused whole: neither the buffer nor *room is changed.
    if (length > *room) return IFD_ERROR_INSUFFICIENT_BUFFER;
    // An empty ATR may come with a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(into, value, length);
    *room = static_cast<DWORD>(length);
    return IFD_SUCCESS;
}

RESPONSECODE answerByte(uint8_t value, PDWORD room, PUCHAR into) { return answer(&value, 1, room, into); }

// Texts are answered with their terminating zero, as SCardGetAttrib gives them.
RESPONSECODE answerText(const std::string& text, PDWORD room, PUCHAR into) {
    return answer(text.c_str(), text.size() + 1, room, into);
}

}  // namespace

ZT_IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    try {
        if (DeviceName == nullptr) return IFD_COMMUNICATION_ERROR;
        // Tried first, because a further slot must share the reader already open instead of
        // opening the device again. In that case the device name is not looked at beyond the null
        // check.
        if (table().AddSlot(Lun)) return IFD_SUCCESS;
        const std::optional<zt::pcsc::Channel> channel = zt::pcsc::ChannelOfName(DeviceName);
        if (!channel) return IFD_COMMUNICATION_ERROR;
        std::unique_ptr<IfdReader> reader;
        if (IfdReader::Open(*channel, reader) < 0) return IFD_COMMUNICATION_ERROR;
        return table().Add(Lun, std::move(reader)) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
    } catch (...) {
        return IFD_COMMUNICATION_ERROR;
    }
}

// Channels by number come from old reader.conf files: /dev/pcsc/N has no
// baud rate, so only the named form is served.
ZT_IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD, DWORD) { return IFD_NOT_SUPPORTED; }

ZT_IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
    try {
        return table().Remove(Lun) ? IFD_SUCCESS : IFD_NO_SUCH_DEVICE;
    } catch (...) {
        return IFD_COMMUNICATION_ERROR;
    }
}

ZT_IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
    if (Length == nullptr || Value == nullptr) return IFD_COMMUNICATION_ERROR;
    if (Tag == TAG_IFD_SIMULTANEOUS_ACCESS) return answerByte(kMostReaders, Length, Value);
    if (Tag == TAG_IFD_THREAD_SAFE || Tag == TAG_IFD_SLOT_THREAD_SAFE) return answerByte(1, Length, Value);
    return withSlot(Lun, [&](IfdReader& reader, zt::pcsc::Slot& slot) -> RESPONSECODE {
        switch (Tag) {
            case TAG_IFD_ATR:
            case SCARD_ATTR_ATR_STRING: return answer(slot.Atr().data(), slot.Atr().size(), Length, Value);
            case TAG_IFD_SLOTS_NUMBER: return answerByte(static_cast<uint8_t>(reader.SlotCount()), Length, Value);
            case SCARD_ATTR_VENDOR_NAME: return answerText(kVendorName, Length, Value);
            case SCARD_ATTR_VENDOR_IFD_TYPE: return answerText(reader.Kind().product, Length, Value);
            case SCARD_ATTR_VENDOR_IFD_VERSION: {
                const uint32_t version = zt::pcsc::VendorVersionDword(reader.Version());
                return answer(&version, sizeof version, Length, Value);
            }
            case SCARD_ATTR_VENDOR_IFD_SERIAL_NO: return answerText(reader.SerialNumber(), Length, Value);
            case SCARD_ATTR_MAXINPUT: {
                const auto most = static_cast<uint32_t>(slot.MostApduIn());
                return answer(&most, sizeof most, Length, Value);
            }
            default: return IFD_ERROR_TAG;
        }
    });
}

ZT_IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) { return IFD_NOT_SUPPORTED; }

ZT_IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR, UCHAR) {
    return withSlot(Lun, [&](IfdReader&, zt::pcsc::Slot& slot) -> RESPONSECODE {
        return slot.SetProtocol(Protocol) ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
    });
}

// A failure delivers nothing: the length is 0 on every path that fails.
ZT_IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
    if (AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    const DWORD room = *AtrLength;
    *AtrLength = 0;
    if (Atr == nullptr) return IFD_COMMUNICATION_ERROR;
    return withSlot(Lun, [&](IfdReader&, zt::pcsc::Slot& slot) -> RESPONSECODE {
        if (Action == IFD_POWER_DOWN) return slot.PowerDown() < 0 ? IFD_COMMUNICATION_ERROR : IFD_SUCCESS;
        if (Action != IFD_POWER_UP && Action != IFD_RESET) return IFD_NOT_SUPPORTED;
        Bytes atr;
        if (slot.PowerUp(atr) < 0) return IFD_ERROR_POWER_ACTION;
        if (atr.size() > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(Atr, atr.data(), atr.size());
        *AtrLength = static_cast<DWORD>(atr.size());
        return IFD_SUCCESS;
    });
}

ZT_IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                                             PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
    if (RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
    const DWORD room = *RxLength;
    *RxLength = 0;
    if (TxBuffer == nullptr || RxBuffer == nullptr) return IFD_COMMUNICATION_ERROR;
    return withSlot(Lun, [&](IfdReader&, zt::pcsc::Slot& slot) -> RESPONSECODE {
        Bytes response;
        const int32_t result = slot.Transmit(zt::ByteView(TxBuffer, TxLength), room, response);
        if (result < 0) return transmitCode(result);
        std::memcpy(RxBuffer, response.data(), response.size());
        *RxLength = static_cast<DWORD>(response.size());
        if (RecvPci != nullptr) RecvPci->Protocol = SendPci.Protocol;
        return IFD_SUCCESS;
    });
}

ZT_IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
    return withSlot(Lun, [&](IfdReader&, zt::pcsc::Slot& slot) -> RESPONSECODE {
        switch (slot.Poll()) {
            case zt::pcsc::Presence::Present: return IFD_ICC_PRESENT;
            case zt::pcsc::Presence::Absent: return IFD_ICC_NOT_PRESENT;
            case zt::pcsc::Presence::Failed: break;
        }
        return IFD_COMMUNICATION_ERROR;
    });
}

ZT_IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                                       PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
    if (pdwBytesReturned == nullptr) return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    if ((TxBuffer == nullptr && TxLength > 0) || (RxBuffer == nullptr && RxLength > 0)) return IFD_COMMUNICATION_ERROR;
    return withSlot(Lun, [&](IfdReader& reader, zt::pcsc::Slot& slot) -> RESPONSECODE {
        return zt::pcsc::Part10Control(reader, slotOf(Lun), slot, dwControlCode, zt::ByteView(TxBuffer, TxLength),
                                       std::span<uint8_t>(RxBuffer, RxLength), *pdwBytesReturned);
    });
}
