// A stand-in for hidapi (the functions of its public header, behaving as its
// hidraw backend 0.13.1 does) in front of simulated HID readers, so that the
// library's own hidapi backend runs in tests the way it runs on a machine
// with readers attached:
// - hid_enumerate lists every attached reader, once for each of its two
//   top-level collections, with its IDs and strings; a missing manufacturer
//   or product string is null, a missing serial number is empty (hidraw
//   takes it from HID_UNIQ); a reader whose path cannot be had is not
//   listed, as hidraw lists nothing it cannot name; a list that cannot be
//   made is null, as an empty one is;
// - hid_get_*_string answer an empty string for a missing one;
// - hid_read_timeout waits for an input report, -1 for as long as it takes;
// - hid_write blocks while the reader's node is held, as a write to hidraw
//   blocks until the device takes the report, and fails after the kernel's
//   USB time-out;
// - hid_get_device_info of a reader whose IDs cannot be read is null.
// Each reader's path is a FIFO in a folder of its own: a held node is full,
// so a program that polls it sees it unwritable.
//
//   zt::test::ScopedHidapiStandin hid;   // installs the hidapi backend
//   auto reader = hid.Attach({.serial = L"SN0001"});
//   hid.HoldWrites(*reader, true);
#pragma once

#include <memory>
#include <string>

#include "hid_sim.h"

namespace zt::test {

class ScopedHidapiStandin {
public:
    ScopedHidapiStandin();
    ~ScopedHidapiStandin();
    ScopedHidapiStandin(const ScopedHidapiStandin&) = delete;
    ScopedHidapiStandin& operator=(const ScopedHidapiStandin&) = delete;

    sim::SimHidBackend& Backend() { return *backend_; }
    std::shared_ptr<sim::SimHidReader> Attach(sim::SimHidIdentity identity = {}) {
        return backend_->Attach(std::move(identity));
    }
    // While held, the reader's node takes no report.
    void HoldWrites(const sim::SimHidReader& reader, bool hold);

private:
    std::shared_ptr<sim::SimHidBackend> backend_;
};

}  // namespace zt::test
