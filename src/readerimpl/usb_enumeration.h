// The walk over the system's HID interfaces that finds the attached readers:
// shared by opening a reader and by listing the attached ones.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/hid.h"
#include "readerimpl/usb_tables.h"

namespace zt::reader::readerimpl {

// An HID device that is one of our readers, open, with its strings read.
struct UsbCandidate {
    std::unique_ptr<platform::HidDevice> device;
    const UsbDeviceId* id = nullptr;
    std::wstring manufacturer;
    std::wstring product;  // the string with index 2
    std::wstring serial;
};

enum class UsbWalkEnd {
    Finished,  // every interface was seen, or a visitor kept its candidate
    NoList,    // the system gave no list of interfaces
    Broken,    // a device path or a device's IDs could not be read
};

// Sees each candidate in the system's order. Answering true keeps the
// candidate (the visitor moves it away) and ends the walk; otherwise the
// device is closed and the walk goes on.
using UsbCandidateVisitor = std::function<bool(UsbCandidate& candidate)>;

UsbWalkEnd WalkUsbCandidates(platform::HidBackend& backend, const UsbCandidateVisitor& visit);

}  // namespace zt::reader::readerimpl
