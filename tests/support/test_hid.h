// The HID readers a USB test attaches: simulated readers behind the
// library's HID seam, or (in the program built with ZT_TEST_THROUGH_HIDAPI)
// the same readers behind the stand-in for hidapi, reached through the
// library's own hidapi backend.
#pragma once

#include "hid_sim.h"

#if ZT_TEST_THROUGH_HIDAPI
#include "hidapi/hidapi_standin.h"
#endif

namespace zt::test {

#if ZT_TEST_THROUGH_HIDAPI
using TestHid = ScopedHidapiStandin;
inline constexpr bool kThroughHidapi = true;

inline void HoldWrites(TestHid& hid, sim::SimHidReader& reader, bool hold) { hid.HoldWrites(reader, hold); }
#else
using TestHid = sim::ScopedSimHid;
inline constexpr bool kThroughHidapi = false;

inline void HoldWrites(TestHid& /*hid*/, sim::SimHidReader& reader, bool hold) { reader.HoldWrites(hold); }
#endif

}  // namespace zt::test
