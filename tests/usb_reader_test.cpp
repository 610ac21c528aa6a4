// The USB transport against simulated HID readers: finding the reader a port
// string names, cutting the stream into reports and putting it together
// again, and the device mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "hid_sim.h"
#include "platform/named_mutex.h"
#include "platform/serial_port.h"
#include "platform/text.h"
#include "readerimpl/usb_reader.h"
#include "support/test_hid.h"

namespace zt {
namespace {

using reader::readerimpl::kInvalidHandle;
using reader::readerimpl::ReportMode;
using reader::readerimpl::UsbReader;
using sim::SimHidIdentity;
using sim::SimHidReader;
using sim::SimReportKind;
using test::kThroughHidapi;

// Takes UsbReader from opening to closing on simulated HID devices that deliver queued reports,
// refuse or stall on request, and count what was asked of them. Port string and parameter choose
// among the accepted readers in the order they were attached; the IDs then fix the report mode and
// the strings the protocol family. Writes cut a byte stream into fixed-length reports, reads join
// reports again and keep the surplus in pending, and both opening and closing wait for a named
// mutex. Where hidapi cannot show what the native calls show, kThroughHidapi picks the
// expectation.
constexpr uint16_t kFeatureVendor = 0x10C4;
constexpr uint16_t kFeatureProduct = 0x82CD;
constexpr uint16_t kInterruptVendor = 0x0483;
constexpr uint16_t kInterruptProduct = 0x5A54;
constexpr uint32_t kShortBudgetMs = 30;

// The default identity already describes an accepted feature-report reader, so only the serial is
// set. interruptReader starts from the same identity and replaces just the two IDs.
SimHidIdentity featureReader(std::wstring serial) {
    SimHidIdentity identity;
    identity.serial = std::move(serial);
    return identity;
}

SimHidIdentity interruptReader(std::wstring serial) {
    SimHidIdentity identity = featureReader(std::move(serial));
    identity.vendorId = kInterruptVendor;
    identity.productId = kInterruptProduct;
    return identity;
}

// Consecutive values make a lost, repeated or shifted byte visible. They wrap after 255:
// counting(300, 1) runs from 1 to 255 and then from 0 to 44.
Bytes counting(std::size_t n, uint8_t first = 0) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The payload may hold at most length - 1 bytes, as it is copied in behind the ID; a shorter one
// leaves zeros at the end. report(6, 255, counting(254)) fills a feature report exactly.
Bytes report(uint8_t id, std::size_t length, const Bytes& payload) {
    Bytes whole(length, 0x00);
    whole[0] = id;
    std::copy(payload.begin(), payload.end(), whole.begin() + 1);
    return whole;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A name no other test (or other test run on this machine) holds.
std::string uniqueSerial(const char* what) {
    // Static, so the generator is seeded once per process and later calls go on with the same
    // sequence. Mixing in the clock keeps two runs apart even where random_device repeats its
    // values.
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return std::string(what) + "-" + std::to_string(random());
}

bool isWindows() { return platform::NativeSerialPathStyle() == platform::SerialPathStyle::Windows; }

class UsbReaderTest : public ::testing::Test {
protected:
    // Which of `readers` the open transport talks to: the one that sees a
    // report when a byte is written.
    int reached(UsbReader& transport, const std::vector<std::shared_ptr<SimHidReader>>& readers) {
        // Cleared first, so only a report from the write below counts. The answer is -1 both when
        // the write fails and when none of the readers saw it.
        for (const auto& r : readers) r->ClearSent();
        if (transport.Write({0xA5}) != ResultOk) return -1;
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (!readers[i]->Sent().empty()) return static_cast<int>(i);
        return -1;
    }

    test::TestHid hid;
};

// ---- finding the reader

struct PortCase {
    const char* port;
    const char* param;
    int32_t result;
    int reader;  // index into the attached readers, when opened
};

// Port numbers count from 1 and the expected index from 0, so USB2 must reach reader 1. Without a
// number the parameter has to equal a serial in full, case included; with neither, the first
// candidate is taken. An open that fails must leave the transport closed with the invalid handle.
TEST_F(UsbReaderTest, PortStringPicksTheCandidateByNumberOrExactSerial) {
    const std::vector<std::shared_ptr<SimHidReader>> readers = {hid.Attach(featureReader(L"SN-ALPHA")),
                                                                hid.Attach(featureReader(L"SN-BETA"))};
    const std::vector<PortCase> cases = {
        {"USB1", "", ResultOk, 0},
        {"USB2", "", ResultOk, 1},
        {"USB2", "SN-ALPHA", ResultOk, 1},  // the number wins over the parameter
        {"USB3", "", ErrDeviceNotConnected, -1},
        {"USB", "", ResultOk, 0},
        {"USB", "SN-BETA", ResultOk, 1},
        {"USB", "SN-BET", ErrDeviceNotConnected, -1},   // a prefix is no match
        {"USB", "SN-BETA ", ErrDeviceNotConnected, -1},  // nor a longer text
        {"USB", "sn-beta", ErrDeviceNotConnected, -1},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.param);
        UsbReader transport(c.port, c.param);
        ASSERT_EQ(transport.Open(), c.result);
        if (c.result != ResultOk) {
            EXPECT_EQ(transport.IsOpen(), 0);
            EXPECT_EQ(transport.GetHandle(), kInvalidHandle);
            continue;
        }
        EXPECT_EQ(transport.IsOpen(), 1);
        EXPECT_NE(transport.GetHandle(), kInvalidHandle);
        EXPECT_EQ(reached(transport, readers), c.reader);
    }
}

// The readers at indexes 0 to 5 each miss one condition: product ID, manufacturer text, a missing
// product, serial or manufacturer string, or a device that cannot be opened. Rejected readers use
// up no number, which is why USB1 is index 6 and USB2 is index 7.
TEST_F(UsbReaderTest, OnlyReadableReadersOfTheTablesAreCandidates) {
    SimHidIdentity foreignIds = featureReader(L"SN-FOREIGN");
    foreignIds.productId = 0x82CE;
    SimHidIdentity foreignMaker = featureReader(L"SN-MAKER");
    foreignMaker.manufacturer = L"Kestrovanhal Ltd";
    SimHidIdentity noProduct = featureReader(L"SN-NOPRODUCT");
    noProduct.product.reset();
    SimHidIdentity noSerial = featureReader(L"");
    noSerial.serial.reset();
    SimHidIdentity noManufacturer = featureReader(L"SN-NOMAKER");
    noManufacturer.manufacturer.reset();
    SimHidIdentity unopenable = featureReader(L"SN-LOCKED");
    unopenable.openFails = true;

    std::vector<std::shared_ptr<SimHidReader>> readers;
    for (const SimHidIdentity& identity : {foreignIds, foreignMaker, noProduct, noSerial, noManufacturer, unopenable})
        readers.push_back(hid.Attach(identity));
    SimHidIdentity slab = interruptReader(L"SN-SLAB");
    slab.manufacturer = L"SLAB";
    readers.push_back(hid.Attach(slab));
    readers.push_back(hid.Attach(featureReader(L"SN-OURS")));
    // A string is read as far as the system's buffers hold it.
    readers.push_back(hid.Attach(featureReader(std::wstring(70, L'7'))));

    // The list follows the order of attaching, and the 70-character serial stays in it, cut to
    // kHidStringChars, instead of being dropped.
    EXPECT_EQ(UsbReader::EnumerateSerials(),
              (std::vector<std::wstring>{L"SN-SLAB", L"SN-OURS", std::wstring(platform::kHidStringChars, L'7')}));

    UsbReader first("USB1", "");
    ASSERT_EQ(first.Open(), ResultOk);
    EXPECT_EQ(reached(first, readers), 6);
    UsbReader second("USB2", "");
    ASSERT_EQ(second.Open(), ResultOk);
    EXPECT_EQ(reached(second, readers), 7);

    // Every device the walk looked at and did not keep is closed again.
    for (std::size_t i = 0; i < 5; ++i) {
        // The loop stops before index 5, whose open fails, and before 6 and 7, which first and
        // second still hold open, so their counts need not match here.
        const sim::SimHidCounters seen = readers[i]->Counters();
        EXPECT_EQ(seen.opens, seen.closes) << "reader " << i;
    }
}

// hidraw lists no device it cannot name, so through hidapi a path that
// cannot be had never breaks the walk; and hidapi answers no list at all as
// it answers an empty one.
TEST_F(UsbReaderTest, AWalkThatBreaksOffFailsTheOpenButListsWhatWasFound) {
    hid.Attach(featureReader(L"SN-BEFORE"));
    SimHidIdentity noPath = featureReader(L"SN-NOPATH");
    noPath.pathFails = true;
    auto broken = hid.Attach(noPath);
    hid.Attach(featureReader(L"SN-AFTER"));

    if (kThroughHidapi) {
        EXPECT_EQ(UsbReader::EnumerateSerials(), (std::vector<std::wstring>{L"SN-BEFORE", L"SN-AFTER"}));
    } else {
        EXPECT_EQ(UsbReader::EnumerateSerials(), std::vector<std::wstring>{L"SN-BEFORE"});
    }
    // USB1 stands ahead of the broken device and opens all the same. SN-AFTER stands behind it, so
    // natively the search ends in ErrPortInit, not in ErrDeviceNotConnected: the walk could not
    // establish that the reader is absent.
    UsbReader before("USB1", "");
    EXPECT_EQ(before.Open(), ResultOk);
    UsbReader after("USB", "SN-AFTER");
    EXPECT_EQ(after.Open(), kThroughHidapi ? ResultOk : ErrPortInit);

    // The walk now meets SN-BEFORE, SN-AFTER, SN-NOIDS and SN-LAST in that order. Unreadable
    // attributes break it off with hidapi as well as without, so SN-LAST gives ErrPortInit on
    // both, and the device that caused it must not be left open.
    hid.Backend().Detach(broken);
    SimHidIdentity noIds = featureReader(L"SN-NOIDS");
    noIds.attributesFail = true;
    auto unreadable = hid.Attach(noIds);
    hid.Attach(featureReader(L"SN-LAST"));
    EXPECT_EQ(UsbReader::EnumerateSerials(), (std::vector<std::wstring>{L"SN-BEFORE", L"SN-AFTER"}));
    UsbReader last("USB", "SN-LAST");
    EXPECT_EQ(last.Open(), ErrPortInit);
    EXPECT_EQ(unreadable->Counters().opens, unreadable->Counters().closes);

    // EnumerateSerials has no way to report an error, so a failed list looks like an empty one
    // there; only Open can tell them apart, and only natively.
    hid.Backend().FailList(true);
    EXPECT_TRUE(UsbReader::EnumerateSerials().empty());
    UsbReader any("USB", "");
    EXPECT_EQ(any.Open(), kThroughHidapi ? ErrDeviceNotConnected : ErrPortInit);
}

TEST_F(UsbReaderTest, SerialNumbersAreComparedInTheAnsiCodePage) {
    const std::wstring serial = L"\u8bfb\u5361\u5668-07";
    hid.Attach(featureReader(serial));
    // The parameter is a narrow string while the device's serial is wide, so a serial outside
    // ASCII is matched by passing its converted form.
    UsbReader transport("USB", platform::WideToAnsi(serial));
    EXPECT_EQ(transport.Open(), ResultOk);
    if (isWindows()) return;  // the ANSI code page is the system's there
    // The three characters before the dash take two bytes each, so the converted serial is 6 + 3 =
    // 9 bytes long.
    EXPECT_EQ(platform::WideToAnsi(serial), "\xB6\xC1\xBF\xA8\xC6\xF7-07");
    // Outside the code page: a question mark in the character's place.
    EXPECT_EQ(platform::WideToAnsi(L"A\u0E01B"), "A?B");
}

struct IdentityCase {
    uint16_t vendorId;
    uint16_t productId;
    const wchar_t* manufacturer;
    const wchar_t* product;
    ReportMode mode;
    int32_t family;
};

// Mode and family are independent: a product starting with Q7 gives 256 in either mode. The Q7
// must stand at the very start, so ZT Q7 and a lone Q stay at 0, while the manufacturer SLAB gives
// 256 even with a product that otherwise gives 0.
TEST_F(UsbReaderTest, IdsChooseTheReportModeAndStringsTheProtocolFamily) {
    const std::vector<IdentityCase> cases = {
        {kFeatureVendor, kFeatureProduct, L"Kestrovanhal", L"ZT-RP 300", ReportMode::Feature, 0},
        {kInterruptVendor, kInterruptProduct, L"Kestrovanhal", L"ZT-RP 300", ReportMode::Interrupt, 0},
        {kFeatureVendor, kFeatureProduct, L"Kestrovanhal", L"Q7 desk reader", ReportMode::Feature, 256},
        {kInterruptVendor, kInterruptProduct, L"Kestrovanhal", L"Q7", ReportMode::Interrupt, 256},
        {kFeatureVendor, kFeatureProduct, L"Kestrovanhal", L"ZT Q7", ReportMode::Feature, 0},
        {kFeatureVendor, kFeatureProduct, L"Kestrovanhal", L"Q", ReportMode::Feature, 0},
        {kFeatureVendor, kFeatureProduct, L"SLAB", L"ZT-RP 300", ReportMode::Feature, 256},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const IdentityCase& c = cases[i];
        SimHidIdentity identity;
        identity.vendorId = c.vendorId;
        identity.productId = c.productId;
        identity.manufacturer = c.manufacturer;
        identity.product = c.product;
        auto attached = hid.Attach(identity);
        UsbReader transport("USB1", "");
        ASSERT_EQ(transport.Open(), ResultOk);
        EXPECT_EQ(transport.mode, c.mode);
        EXPECT_EQ(transport.protocolFamily, c.family);
        // Without this the reader of the first case would remain USB1, and the later rounds would
        // keep opening it.
        hid.Backend().Detach(attached);
    }
}

// ---- reports

// A feature-report reader as USB1 and an interrupt-report reader as USB2,
// both opened.
struct OpenPair {
    // Needs a simulation with no other readers attached, since the transports open by number. The
    // members are initialized in declaration order, which attaches the feature reader first and
    // makes it USB1. A constructor cannot use the ASSERT macros, so the tests check HasFailure()
    // right after building a pair.
    OpenPair(test::TestHid& hid, const std::wstring& name)
        : feature(hid.Attach(featureReader(name + L"-F"))), interrupt(hid.Attach(interruptReader(name + L"-I"))) {
        EXPECT_EQ(featureTransport.Open(), ResultOk);
        EXPECT_EQ(interruptTransport.Open(), ResultOk);
    }

    std::shared_ptr<SimHidReader> feature;
    std::shared_ptr<SimHidReader> interrupt;
    UsbReader featureTransport{"USB1", ""};
    UsbReader interruptTransport{"USB2", ""};
};


struct WriteCase {
    SimHidIdentity identity;
    std::size_t streamBytes;
    SimReportKind kind;
    uint8_t reportId;
    std::vector<std::size_t> pieces;  // stream bytes in each report
    std::size_t reportLength;
};

// One byte of each report goes to the ID, leaving 254 stream bytes in a feature report and 63 in
// an interrupt report: 300 = 254 + 46 and 130 = 63 + 63 + 4. A stream that fills its report
// exactly brings no empty one after it, yet an empty stream still sends one report made of ID and
// padding.
TEST_F(UsbReaderTest, WritesCutTheStreamIntoPaddedReports) {
    const std::vector<WriteCase> cases = {
        {featureReader(L"W1"), 300, SimReportKind::Feature, 6, {254, 46}, 255},
        {featureReader(L"W2"), 254, SimReportKind::Feature, 6, {254}, 255},
        {featureReader(L"W3"), 0, SimReportKind::Feature, 6, {0}, 255},
        {interruptReader(L"W4"), 130, SimReportKind::Output, 2, {63, 63, 4}, 64},
        {interruptReader(L"W5"), 0, SimReportKind::Output, 2, {0}, 64},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.streamBytes);
        auto attached = hid.Attach(c.identity);
        UsbReader transport("USB1", "");
        ASSERT_EQ(transport.Open(), ResultOk);
        const Bytes stream = counting(c.streamBytes, 1);
        ASSERT_EQ(transport.Write(stream), ResultOk);

        const std::vector<sim::SimHidReport> sent = attached->Sent();
        ASSERT_EQ(sent.size(), c.pieces.size());
        std::size_t at = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const Bytes& got = sent[i].bytes;
            EXPECT_EQ(sent[i].kind, c.kind);
            ASSERT_EQ(got.size(), c.reportLength);
            EXPECT_EQ(got[0], c.reportId);
            // Divides the report behind its ID: up to here it must equal the stream from position
            // at on, and after it only 0xFF may follow. In the second report of the 300-byte case
            // that is 46 stream bytes and 255 - 1 - 46 = 208 bytes of padding.
            const auto payloadEnd = got.begin() + 1 + static_cast<std::ptrdiff_t>(c.pieces[i]);
            EXPECT_EQ(Bytes(got.begin() + 1, payloadEnd),
                      Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + c.pieces[i])));
            EXPECT_TRUE(std::all_of(payloadEnd, got.end(), [](uint8_t b) { return b == 0xFF; }));
            at += c.pieces[i];
        }
        hid.Backend().Detach(attached);
    }
}

// A single feature request brings in all 254 bytes. Reading 5 leaves 249 in pending, and the
// following 200 are taken from there, so the request count stays at 1.
TEST_F(UsbReaderTest, FeatureReadsKeepTheRestOfAReportForLaterReads) {
    auto attached = hid.Attach(featureReader(L"R1"));
    UsbReader transport("USB1", "");
    ASSERT_EQ(transport.Open(), ResultOk);
    const Bytes payload = counting(254);
    attached->QueueFeatureReport(report(6, 255, payload));

    Bytes head(5);
    ASSERT_EQ(transport.Read(head, kShortBudgetMs), ResultOk);
    EXPECT_EQ(head, Bytes(payload.begin(), payload.begin() + 5));
    EXPECT_EQ(transport.pending.size(), 249u);
    EXPECT_EQ(attached->Counters().featureRequests, 1);

    Bytes body(200);
    ASSERT_EQ(transport.Read(body, kShortBudgetMs), ResultOk);
    EXPECT_EQ(body, Bytes(payload.begin() + 5, payload.begin() + 205));
    EXPECT_EQ(attached->Counters().featureRequests, 1);  // served without the device

    // Drops the 249 - 200 = 49 bytes still pending. Natively the result also depends on the
    // device's flush, and a refused one turns the 1 into 0.
    EXPECT_EQ(transport.Purge(), 1);
    EXPECT_TRUE(transport.pending.empty());
    if (kThroughHidapi) return;  // hidapi has no flush; it reads the queue empty
    attached->FailFlush(true);
    EXPECT_EQ(transport.Purge(), 0);
}

TEST_F(UsbReaderTest, ReadsSpanReportsAndRejectWrongOnes) {
    OpenPair pair(hid, L"R");
    ASSERT_FALSE(HasFailure());
    auto& [feature, interrupt, featureTransport, interruptTransport] = pair;

    // Interrupt reports: whatever the first byte says, 63 stream bytes follow.
    const Bytes first = counting(63, 0);
    const Bytes second = counting(63, 63);
    interrupt->QueueInputReport(report(0x77, 64, first));
    interrupt->QueueInputReport(report(0x00, 64, second));
    Bytes wanted(100);
    // One hundred bytes take the whole first report and 100 - 63 = 37 bytes of the second; the
    // other 26 stay in pending.
    ASSERT_EQ(interruptTransport.Read(wanted, kShortBudgetMs), ResultOk);
    EXPECT_EQ(wanted, counting(100));
    EXPECT_EQ(interruptTransport.pending, Bytes(second.begin() + 37, second.end()));

    // A short input report, a feature report with another ID.
    interruptTransport.Purge();
    // The purge has to come first: with 26 bytes still pending, the one-byte read would be served
    // from them and never meet the short report.
    interrupt->QueueInputReport(Bytes{0x01, 0x02, 0x03});
    Bytes one(1);
    EXPECT_EQ(interruptTransport.Read(one, kShortBudgetMs), ErrPortIo);
    // Unlike interrupt reports, feature reports are held to their ID: 5 in place of 6 is refused
    // even though the length is right.
    feature->QueueFeatureReport(report(5, 255, counting(254)));
    EXPECT_EQ(featureTransport.Read(one, kShortBudgetMs), ErrPortIo);

    // The next good report reads again.
    feature->QueueFeatureReport(report(6, 255, first));
    ASSERT_EQ(featureTransport.Read(one, kShortBudgetMs), ResultOk);
    EXPECT_EQ(one, Bytes{0});
}

TEST_F(UsbReaderTest, AReaderThatFallsSilentMidReadFailsOnceTheBudgetIsSpent) {
    OpenPair pair(hid, L"S");
    ASSERT_FALSE(HasFailure());
    auto& [feature, interrupt, featureTransport, interruptTransport] = pair;

    // The report covers 254 of the 300 bytes asked for. The read keeps requesting the missing 46
    // until the 30 ms are over, so the device sees more than one request and the call fails
    // instead of returning a part.
    feature->QueueFeatureReport(report(6, 255, counting(254)));
    Bytes long300(300);
    EXPECT_EQ(featureTransport.Read(long300, kShortBudgetMs), ErrPortIo);
    EXPECT_EQ(featureTransport.pending, counting(254));  // what came before is kept
    const sim::SimHidCounters polled = feature->Counters();
    EXPECT_GT(polled.featureRequests, 1);
    // hidapi's calls have ended when they return; nothing is cancelled.
    if (!kThroughHidapi) {
        EXPECT_GE(polled.cancels, 1);
    }

    interrupt->QueueInputReport(report(1, 64, counting(63)));
    Bytes long100(100);
    EXPECT_EQ(interruptTransport.Read(long100, kShortBudgetMs), ErrPortIo);
    EXPECT_EQ(interruptTransport.pending, counting(63));
    // The first read takes the 63 bytes and the second is still waiting when the budget ends. An
    // input read waits for its report, so it is not repeated as a feature request is.
    EXPECT_EQ(interrupt->Counters().inputReads, 2);
}

TEST_F(UsbReaderTest, WritesTheDeviceDoesNotTakeFail) {
    OpenPair pair(hid, L"W");
    ASSERT_FALSE(HasFailure());
    auto& [feature, interrupt, featureTransport, interruptTransport] = pair;

    feature->RefuseWrites(true);
    EXPECT_EQ(featureTransport.Write(counting(10)), ErrPortIo);

    // Taken in parts: the rest of the report follows until all of it went.
    interrupt->LimitWriteChunk(20);
    ASSERT_EQ(interruptTransport.Write(counting(10)), ResultOk);
    Bytes sent;
    for (const sim::SimHidReport& part : interrupt->Sent()) sent = concat(sent, part.bytes);
    EXPECT_EQ(sent, concat(concat({2}, counting(10)), Bytes(53, 0xFF)));

    // Not taken within the transport's time-out: the write has failed by
    // the time the device takes the report (or the device would take it
    // after two seconds).
    SimHidReader& held = *interrupt;
    test::HoldWrites(hid, held, true);
    // Write takes no budget of its own as Read does, so the limit on it is set on the transport.
    interruptTransport.SetTimeout(kShortBudgetMs);
    held.ClearSent();
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    // Lets the device take reports again once the write has returned, or after two seconds at the
    // latest. A write that ignored its time-out would then end in a failed check instead of
    // hanging the test.
    std::thread lateDevice([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a write that returns before this thread begins to wait; its
        // notification would otherwise be missed and the full two seconds spent.
        changed.wait_for(guard, std::chrono::seconds(2), [&] { return returned; });
        test::HoldWrites(hid, held, false);
    });
    const int32_t result = interruptTransport.Write(counting(10));
    {
        std::lock_guard<std::mutex> guard(lock);
        returned = true;
    }
    changed.notify_all();
    // The thread uses locals of this test, so it must end before they do. After the join the
    // device takes reports again, so an empty Sent() also shows that the abandoned report was not
    // delivered late.
    lateDevice.join();
    EXPECT_EQ(result, ErrPortIo);
    EXPECT_TRUE(held.Sent().empty());
    if (!kThroughHidapi) {
        EXPECT_GE(held.Counters().cancels, 1);
    }
}

TEST_F(UsbReaderTest, CloseReleasesTheDeviceOnce) {
    auto attached = hid.Attach(featureReader(L"C1"));
    {
        UsbReader transport("USB1", "");
        ASSERT_EQ(transport.Open(), ResultOk);
        EXPECT_EQ(transport.Close(), ResultOk);
        EXPECT_EQ(transport.IsOpen(), 0);
        EXPECT_EQ(transport.GetHandle(), kInvalidHandle);
        // A second close is answered with an error instead of being ignored, and reads and writes
        // on the closed transport get the same one.
        EXPECT_EQ(transport.Close(), ErrPortNotOpen);
        Bytes one(1);
        EXPECT_EQ(transport.Read(one, kShortBudgetMs), ErrPortNotOpen);
        EXPECT_EQ(transport.Write(one), ErrPortNotOpen);

        ASSERT_EQ(transport.Open(), ResultOk);
        if (!kThroughHidapi) {  // hid_close cannot fail
            // A refused close leaves the device with the transport, still open. It is not among
            // the three closes counted at the end, which are the first Close, the second open
            // giving up its device, and the destructor.
            attached->RefuseClose(true);
            EXPECT_EQ(transport.Close(), ErrPortClose);
            EXPECT_EQ(transport.IsOpen(), 1);
            // Lifted before the next Open, because that call has to close the device still held.
            attached->RefuseClose(false);
        }
        // Opened again while open: the device held so far is given up.
        ASSERT_EQ(transport.Open(), ResultOk);
    }
    const sim::SimHidCounters seen = attached->Counters();
    EXPECT_EQ(seen.opens, 3);
    EXPECT_EQ(seen.closes, 3);  // the last one by destruction
}

// ---- the device mutex

TEST(UsbMutex, NamedAfterThePortNumberOrTheParameter) {
    // With a number in the port string the name is that string in lower case and the parameter is
    // ignored. Without one the parameter is appended with its case kept, so whoever wants to meet
    // a transport on its mutex must pass the same pair.
    EXPECT_EQ(UsbReader::MutexName("USB2", ""), "zt.reader.usb2");
    EXPECT_EQ(UsbReader::MutexName("usb10", "SN-1"), "zt.reader.usb10");
    EXPECT_EQ(UsbReader::MutexName("USB", "SN-1"), "zt.reader.usbSN-1");
    EXPECT_EQ(UsbReader::MutexName("USB", ""), "zt.reader.usb");
}

// Holds a named mutex on a thread of its own until told to let go.
class MutexHolder {
public:
    // Returns only after the thread has tried for the mutex, so Held() is settled from then on.
    // The separate thread matters on Windows, where a mutex belongs to a thread and its owner
    // could take it again without waiting, so a transport used on that same thread would not be
    // blocked.
    explicit MutexHolder(const std::string& name) : mutex_(platform::MakeNamedMutex(name)) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> guard(lock_);
            // A mutex that could not be made, or not be had within a second, leaves held_ false;
            // the constructor still returns, and the test has to check Held().
            held_ = mutex_ && mutex_->Wait(1000) == platform::MutexWait::Acquired;
            taken_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return letGo_; });
            // Released on this thread and not in LetGo(), since Windows lets only the owning
            // thread release a mutex.
            if (held_) mutex_->Release();
        });
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return taken_; });
    }
    ~MutexHolder() { LetGo(); }

    bool Held() const { return held_; }
    // Joins the thread, so the mutex is free again on return. The joinable() check lets the
    // destructor call this after a test already has.
    void LetGo() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            letGo_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::unique_ptr<platform::NamedMutex> mutex_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool held_ = false;
    bool letGo_ = false;
    std::thread thread_;
};

TEST_F(UsbReaderTest, OpenAndCloseWaitForTheDeviceMutex) {
    const std::string serial = uniqueSerial("mutex");
    // Widening byte by byte is enough because the serial consists of ASCII letters, a dash and
    // digits.
    hid.Attach(featureReader(std::wstring(serial.begin(), serial.end())));
    UsbReader transport("USB", serial);
    // This time-out also limits the wait for the mutex, so while another holder has it Open and
    // Close give ErrPortIo after 30 ms.
    transport.SetTimeout(kShortBudgetMs);
    {
        MutexHolder holder(UsbReader::MutexName("USB", serial));
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(transport.Open(), ErrPortIo);
        holder.LetGo();
        ASSERT_EQ(transport.Open(), ResultOk);
    }
    // Getting the mutex while the transport is open shows that Open gave it back and does not keep
    // it until Close.
    MutexHolder holder(UsbReader::MutexName("USB", serial));
    ASSERT_TRUE(holder.Held());
    // A close that could not get the mutex leaves the device open, so the same call can succeed
    // once the holder lets go.
    EXPECT_EQ(transport.Close(), ErrPortIo);
    EXPECT_EQ(transport.IsOpen(), 1);
    holder.LetGo();
    EXPECT_EQ(transport.Close(), ResultOk);
}

// Only Windows hands a mutex over from a holder that ended; a flock dies
// with its holder's descriptor.
TEST(UsbMutex, AnAbandonedMutexFailsTheWaitAndIsNotLeftHeld) {
    if (!isWindows()) GTEST_SKIP() << "no abandoned locks on this system";
    const std::string name = "zt.reader.usb" + uniqueSerial("abandoned");
    auto first = platform::MakeNamedMutex(name);
    auto second = platform::MakeNamedMutex(name);
    ASSERT_TRUE(first && second);
    // The thread ends without releasing, which is how a Windows mutex becomes abandoned. Waiting
    // on the main thread would not do, as that thread lives on as the owner.
    std::thread([&] { EXPECT_EQ(first->Wait(1000), platform::MutexWait::Acquired); }).join();

    platform::MutexWait outcome = platform::MutexWait::Failed;
    std::thread([&] { outcome = second->Wait(1000); }).join();
    EXPECT_EQ(outcome, platform::MutexWait::Abandoned);
    // Had the failed wait kept it, its thread would have ended holding it
    // and this wait would meet an abandoned mutex once more.
    std::thread([&] {
        outcome = first->Wait(50);
        // Released on the thread that acquired it, before that thread ends, or the mutex would be
        // abandoned again.
        if (outcome == platform::MutexWait::Acquired) first->Release();
    }).join();
    EXPECT_EQ(outcome, platform::MutexWait::Acquired);
}

}  // namespace
}  // namespace zt
