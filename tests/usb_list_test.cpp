// ztDevGetUsbList against simulated HID readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "hid_sim.h"
#include "readerimpl/usb_reader.h"
#include "support/test_hid.h"
#include "ztReader.h"

namespace zt {
namespace {

using reader::readerimpl::UsbReader;

// Checks how ztDevGetUsbList lays out serial numbers: 50-byte slots, at most ten of them, each
// text cut to 49 characters and ended by a zero. The tests attach readers to a fresh simulation
// and pass a buffer filled with a marker byte, so bytes the call left alone can be told from those
// it wrote. The last test opens readers both by listed text and by number to show that the two
// agree.
constexpr std::size_t kSlot = 50;
constexpr std::size_t kListBytes = 500;
constexpr char kUntouched = '\x5A';

sim::SimHidIdentity readerWithSerial(const std::wstring& serial) {
    sim::SimHidIdentity identity;
    identity.serial = serial;
    return identity;
}

std::wstring serialNumber(int i) { return L"ZT" + std::to_wstring(1000 + i); }

// The buffer and some room behind it, so writes past the list show.
std::vector<char> freshList() { return std::vector<char>(kListBytes + kSlot, kUntouched); }

// Reads up to the first zero, so a slot without its terminator would run on into the next one and
// fail the comparison.
std::string slotText(const std::vector<char>& list, std::size_t slot) { return std::string(&list[slot * kSlot]); }

bool untouchedFrom(const std::vector<char>& list, std::size_t from) {
    for (std::size_t i = from; i < list.size(); ++i)
        if (list[i] != kUntouched) return false;
    return true;
}

TEST(UsbList, RefusesANullBufferAndAnswersNoReaders) {
    test::TestHid hid;
    // With a matching reader attached, ErrParameter can come only from the null pointer and not
    // from an empty list.
    auto ours = hid.Attach(readerWithSerial(L"ZT-NULL"));
    EXPECT_EQ(ztDevGetUsbList(nullptr), ErrParameter);

    hid.Backend().Detach(ours);
    sim::SimHidIdentity notOurs = readerWithSerial(L"ZT-OTHER");
    notOurs.manufacturer = L"Someone Else";
    hid.Attach(notOurs);
    std::vector<char> list = freshList();
    EXPECT_EQ(ztDevGetUsbList(list.data()), ErrDeviceNotConnected);
    EXPECT_TRUE(untouchedFrom(list, 0));
}

TEST(UsbList, TwelveReadersFillTenSlots) {
    test::TestHid hid;
    for (int i = 0; i < 12; ++i) hid.Attach(readerWithSerial(serialNumber(i)));
    std::vector<char> list = freshList();
    ASSERT_EQ(ztDevGetUsbList(list.data()), 10);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(slotText(list, i), "ZT" + std::to_string(1000 + i));
    EXPECT_TRUE(untouchedFrom(list, kListBytes));
}

TEST(UsbList, LongSerialsAreCutAndLaterSlotsLeftAlone) {
    test::TestHid hid;
    // 49 characters just fit beside the zero, 50 are one too many and 49 + 11 = 60 are far too
    // many; all three must read back as 49 equal letters, A, B and C by slot.
    const std::wstring fits(49, L'A');
    const std::wstring exactly50(50, L'B');
    const std::wstring long60 = std::wstring(49, L'C') + L"0123456789X";
    for (const std::wstring& serial : {fits, exactly50, long60}) hid.Attach(readerWithSerial(serial));

    std::vector<char> list = freshList();
    ASSERT_EQ(ztDevGetUsbList(list.data()), 3);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(list[slot * kSlot + 49], '\0');
        EXPECT_EQ(slotText(list, slot), std::string(49, static_cast<char>('A' + slot)));
    }
    // From byte 3 * 50 = 150 on the marker must survive: unused slots are not zeroed.
    EXPECT_TRUE(untouchedFrom(list, 3 * kSlot));
}

// The i-th text is what opens the i-th reader by serial number.
TEST(UsbList, EntriesOpenTheReadersOfTheirNumbers) {
    test::TestHid hid;
    std::vector<std::shared_ptr<sim::SimHidReader>> readers;
    for (int i = 0; i < 3; ++i) readers.push_back(hid.Attach(readerWithSerial(serialNumber(i))));
    std::vector<char> list = freshList();
    ASSERT_EQ(ztDevGetUsbList(list.data()), 3);

    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        UsbReader bySerial("USB", slotText(list, i));
        UsbReader byNumber("USB" + std::to_string(i + 1), "");
        ASSERT_EQ(bySerial.Open(), ResultOk);
        ASSERT_EQ(byNumber.Open(), ResultOk);
        readers[i]->ClearSent();
        ASSERT_EQ(bySerial.Write({0x11}), ResultOk);
        ASSERT_EQ(byNumber.Write({0x22}), ResultOk);
        // Both transports are open on one device at the same time, so one report from each makes
        // two.
        EXPECT_EQ(readers[i]->Sent().size(), 2u);
    }
}

}  // namespace
}  // namespace zt
