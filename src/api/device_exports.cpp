// Opening and closing readers, and the device-level functions of the handle,
// legacy and compact APIs.
#include <cstring>
#include <string>

#include "api/export_buffers.h"
#include "api/export_guard.h"
#include "api/registry.h"
#include "common/bytes.h"
#include "platform/export_alias.h"
#include "reader/reader.h"
#include "reader/reader_impl.h"
#include "ztReader.h"

namespace zt::api {
namespace {

// Port 100 of the legacy opening stands for the first attached USB reader.
constexpr uint16_t kLegacyUsbPort = 100;

// Shared by every opening export: a failed open forgets the last remark.
int32_t openFromTexts(const char* port, const char* param, uint64_t& handle) {
    const int32_t result = TheRegistry().OpenReader(port, param != nullptr ? param : "", handle);
    // Without this, ztDevGetRemark called with an unknown handle would still deliver the remark of
    // a reader opened earlier.
    if (result < 0) TheRegistry().ClearLastRemark();
    return result;
}

// Reads the remark of a known reader and remembers it for later remark
// requests that name no reader; one too long for a caller's buffer is
// neither delivered nor remembered.
int32_t readRemark(reader::Reader& reader, std::string& remark) {
    const int32_t result = reader.GetRemark(remark);
    if (result < 0) return result;
    // The size includes the terminator, so the longest accepted remark is one character shorter
    // than ZT_REMARK_TEXT_SIZE.
    if (!fitsText(remark, ZT_REMARK_TEXT_SIZE)) return ErrBufferOverflow;
    TheRegistry().SetLastRemark(remark);
    return result;
}

// Only the beginning has to match, so a longer remark passes. The size test comes first because
// memcmp would otherwise read beyond a short remark.
bool carriesExpectedRemark(const std::string& remark) {
    return remark.size() >= kExpectedRemarkLength &&
           std::memcmp(remark.data(), kExpectedRemark, kExpectedRemarkLength) == 0;
}

// Devices of the RP family that report their parameters must also carry the
// agreed remark; anything else is not one of our readers.
int32_t checkRemark(reader::Reader& reader) {
    // A reader without read parameters passes here and is never asked for its remark.
    if (!reader.Impl().paramsRead) return ResultOk;
    std::string remark;
    const int32_t result = readRemark(reader, remark);
    if (result < 0) {
        // ztDevOpen has not given the handle to its caller yet, so a reader rejected here must be
        // closed here; nobody else could do it.
        reader.Close();
        return result;
    }
    if (!carriesExpectedRemark(remark)) {
        reader.Close();
        return ErrPortInit;
    }
    return ResultOk;
}

// Common path of the text queries. The output pointer is tested before the reader is looked up,
// `operation` fills a local string, and the caller's buffer is written only after success. The
// operation's own non-negative result is replaced by the text length from copyText.
template <class Operation>
int32_t textFromReader(uint64_t handle, char* out, std::size_t capacity, Operation operation) {
    if (out == nullptr) return ErrParameter;
    return withReader(handle, [&](reader::Reader& reader) {
        std::string text;
        const int32_t result = operation(reader, text);
        if (result < 0) return result;
        return copyText(text, out, capacity);
    });
}

// Compares three characters, all upper or all lower case: "COM3" and "com3" match, "Com3" does
// not. strncmp stops at the zero byte, so a shorter text is fine.
bool hasPrefix(const char* text, const char* upper, const char* lower) {
    return std::strncmp(text, upper, 3) == 0 || std::strncmp(text, lower, 3) == 0;
}

}  // namespace
}  // namespace zt::api

using namespace zt;
using namespace zt::api;

extern "C" int32_t ztDevOpen(const char* port, const char* param, uint64_t* handle) {
    return guardExport([&]() -> int32_t {
        if (port == nullptr || handle == nullptr) return ErrParameter;
        // The handle stays in a local until the remark check has passed, so a failed open leaves
        // the caller's variable unchanged.
        uint64_t opened = 0;
        const int32_t result = openFromTexts(port, param, opened);
        if (result != ResultOk) return result;
        // The use object holds the reader during checkRemark. It can come back empty, and must be
        // tested before it is dereferenced.
        const ReaderRegistry::ReaderUse reader = TheRegistry().UseReader(opened);
        if (!reader) return ErrInvalidHandle;
        const int32_t checked = checkRemark(*reader);
        if (checked < 0) return checked;
        *handle = opened;
        return ResultOk;
    });
}

// Looks the reader up itself instead of calling withReader, because an unknown handle is answered
// here with ErrDeviceNotConnected and not ErrInvalidHandle.
extern "C" int32_t ztDevClose(uint64_t handle) {
    return guardExport([&]() -> int32_t {
        const ReaderRegistry::ReaderUse reader = TheRegistry().UseReader(handle);
        if (!reader) return ErrDeviceNotConnected;
        return reader->Close();
    });
}
// The aliases are further names for the same function, so a change to ztDevClose's signature or
// answers also changes ic_exit and zt_dev_closeReader.
ZT_EXPORT_ALIAS(ic_exit, ztDevClose)
ZT_EXPORT_ALIAS(zt_dev_closeReader, ztDevClose)

extern "C" int32_t ztDevGetHardwareVer(uint64_t handle, char* text) {
    return guardExport([&] {
        return textFromReader(handle, text, ZT_VERSION_TEXT_SIZE,
                              [](reader::Reader& r, std::string& t) { return r.GetHardwareVer(t); });
    });
}

// Success answers the length of the serial number, which zt_dev_readSn turns into ResultOk.
extern "C" int32_t ztDevGetSerialNumber(uint64_t handle, char* text) {
    return guardExport([&] {
        return textFromReader(handle, text, ZT_SERIAL_TEXT_SIZE,
                              [](reader::Reader& r, std::string& t) { return r.GetSerialNumber(t); });
    });
}

extern "C" int32_t ztDevGetRemark(uint64_t handle, char* text) {
    return guardExport([&]() -> int32_t {
        if (text == nullptr) return ErrParameter;
        // A known reader is asked again on each call, which also refreshes the remembered remark;
        // if that fails, the error is returned and the older remark is not used in its place.
        if (const ReaderRegistry::ReaderUse reader = TheRegistry().UseReader(handle)) {
            std::string remark;
            const int32_t result = readRemark(*reader, remark);
            if (result < 0) return result;
            return copyText(remark, text, ZT_REMARK_TEXT_SIZE);
        }
        const std::string last = TheRegistry().LastRemark();
        // An empty remembered remark counts as none. When there is one, success answers ResultOk,
        // whereas the branch for a known reader answers the text length.
        if (last.empty()) return ErrInvalidHandle;
        const int32_t copied = copyText(last, text, ZT_REMARK_TEXT_SIZE);
        return copied < 0 ? copied : ResultOk;
    });
}

extern "C" int32_t ztDevLed(uint64_t handle, uint8_t led1, uint8_t led2, uint8_t led3, uint8_t led4) {
    return guardExport([&] {
        return withReader(handle, [&](reader::Reader& r) { return r.Led(led1, led2, led3, led4); });
    });
}

extern "C" int32_t ztDevReadConfig(uint64_t handle, uint32_t offset, uint32_t length, uint8_t* data) {
    return guardExport([&]() -> int32_t {
        // A null buffer is allowed when nothing is to be read.
        if (data == nullptr && length != 0) return ErrParameter;
        return withReader(handle, [&](reader::Reader& r) {
            Bytes read;
            const int32_t result = r.ReadConfig(offset, length, read);
            if (result < 0) return result;
            // The caller's buffer holds `length` bytes; a device that delivers
            // more is not trusted with any of them.
            const int32_t copied = copyBytes(read, data, length);
            // An overflow takes precedence; otherwise the answer is ReadConfig's own result and
            // not the copied count. If the device delivers fewer bytes than `length`, the rest of
            // the caller's buffer keeps its old content.
            return copied < 0 ? copied : result;
        });
    });
}

extern "C" int32_t ztDevWriteConfig(uint64_t handle, uint32_t offset, uint32_t length, const uint8_t* data) {
    return guardExport([&]() -> int32_t {
        if (data == nullptr && length != 0) return ErrParameter;
        return withReader(handle, [&](reader::Reader& r) {
            // With a length of 0 the pointer may be null, so the range constructor is avoided and
            // an empty vector is sent on.
            const Bytes bytes = length != 0 ? Bytes(data, data + length) : Bytes{};
            return r.WriteConfig(offset, bytes);
        });
    });
}

extern "C" int32_t ztDevSetBaud(uint64_t handle, uint32_t baud) {
    return guardExport([&] { return withReader(handle, [&](reader::Reader& r) { return r.SetBaud(baud); }); });
}

extern "C" int32_t ztDevSetTransferMode(uint64_t handle, uint8_t mode) {
    return guardExport(
        [&] { return withReader(handle, [&](reader::Reader& r) { return r.SetTransferMode(mode); }); });
}

extern "C" int32_t ztDevRFControl(uint64_t handle, uint8_t mode) {
    return guardExport([&] { return withReader(handle, [&](reader::Reader& r) { return r.RFControl(mode); }); });
}

extern "C" int32_t ztGetCardStatus(uint64_t handle, uint8_t seat, int32_t* status) {
    return guardExport([&]() -> int32_t {
        if (status == nullptr) return ErrParameter;
        return withReader(handle, [&](reader::Reader& r) {
            int32_t delivered = 0;
            const int32_t result = r.GetCardStatus(seat, delivered);
            // The caller's variable changes only on success; after an error it still holds its
            // earlier value.
            if (result >= 0) *status = delivered;
            return result;
        });
    });
}

extern "C" int32_t ztSelectMemoryCard(uint64_t handle, uint8_t type) {
    return guardExport(
        [&] { return withReader(handle, [&](reader::Reader& r) { return r.SelectMemoryCard(type); }); });
}

extern "C" int32_t ztDevBeep(uint64_t handle, uint8_t times, uint8_t onTime, uint8_t offTime) {
    return guardExport(
        [&] { return withReader(handle, [&](reader::Reader& r) { return r.Beep(times, onTime, offTime); }); });
}
ZT_EXPORT_ALIAS(zt_dev_beep, ztDevBeep)

extern "C" int64_t ic_init(uint16_t port, uint32_t baud) {
    // The explicit int64_t makes guardExport convert its error codes to the same width as a
    // handle.
    return guardExport([&]() -> int64_t {
        const bool usb = port == kLegacyUsbPort;
        // Port 3 with baud 115200 opens "COM3" with the parameter "115200". Port 100 opens "USB"
        // with an empty parameter, and the baud value is ignored.
        const std::string portText = usb ? std::string("USB") : "COM" + std::to_string(port);
        const std::string paramText = usb ? std::string() : std::to_string(baud);
        uint64_t handle = 0;
        const int32_t result = openFromTexts(portText.c_str(), paramText.c_str(), handle);
        // Handle and result code share the return value, so anything but ResultOk must leave
        // before the handle is returned. This path does not run the remark check of ztDevOpen.
        if (result != ResultOk) return result;
        return static_cast<int64_t>(handle);
    });
}
ZT_EXPORT_ALIAS(auto_init, ic_init)

extern "C" int32_t zt_dev_openReader(const char* port, uint64_t* handle, int32_t baud) {
    return guardExport([&]() -> int32_t {
        if (port == nullptr || handle == nullptr) return ErrParameter;
        std::string param;
        // Only a serial port takes the baud value; a USB port is opened with an empty parameter.
        // Any other prefix is refused before the registry is asked.
        if (hasPrefix(port, "COM", "com"))
            param = std::to_string(baud);
        else if (!hasPrefix(port, "USB", "usb"))
            return ErrParameter;
        uint64_t opened = 0;
        const int32_t result = openFromTexts(port, param.c_str(), opened);
        if (result == ResultOk) *handle = opened;
        return result;
    });
}

// Each LED argument carries a low-nibble bit of the mask in bit 0 and the
// matching high-nibble bit in bit 4.
extern "C" int32_t zt_dev_led(uint64_t handle, uint8_t mask) {
    return guardExport([&] {
        return withReader(handle, [&](reader::Reader& r) {
            // Shifting by n brings bit n to bit 0 and bit n + 4 to bit 4, and 0x11 keeps just
            // those two. Mask 0x81 gives 0x10 for shift 3, 0x01 for shift 0 and 0 for the others.
            const auto led = [mask](int shift) { return static_cast<uint8_t>((mask >> shift) & 0x11); };
            // The order is reversed: the first LED argument takes mask bits 3 and 7, the last
            // takes bits 0 and 4.
            return r.Led(led(3), led(2), led(1), led(0));
        });
    });
}

// The antenna switch of these readers is driven through the beeper command.
extern "C" int32_t zt_dev_selectAntenna(uint64_t handle, uint8_t antenna) {
    return guardExport([&] {
        return withReader(handle, [&](reader::Reader& r) {
            // The antenna number is sent as the beep count after subtracting 0x60, so 0x61 becomes
            // 1. The result is cut to 8 bits, so values below 0x60 wrap around: 0 becomes 0xA0.
            return r.Beep(static_cast<uint8_t>(antenna - 0x60), 2, 2);
        });
    });
}

// Turns the text length that ztDevGetHardwareVer answers into plain ResultOk and passes errors on.
// It needs no guard of its own, as the called export already converts exceptions.
extern "C" int32_t zt_dev_readVer(uint64_t handle, char* text) {
    const int32_t result = ztDevGetHardwareVer(handle, text);
    return result < 0 ? result : ResultOk;
}

extern "C" int32_t zt_dev_readSn(uint64_t handle, char* text) {
    const int32_t result = ztDevGetSerialNumber(handle, text);
    return result < 0 ? result : ResultOk;
}
