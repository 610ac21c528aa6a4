// The identity-card bridge against an outside library played by the test:
// its four entry points are functions here that fill the record with
// whatever bytes a case needs, answer any result, or are missing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "idcard/card_dates.h"
#include "idcard/card_library.h"
#include "idcard/idcard_bridge.h"
#include "platform/serial_port.h"
#include "platform/text.h"

namespace zt::idcard {
namespace {

namespace fs = std::filesystem;

// What the played library does; one at a time, reached through `played`.
struct PlayedLibrary {
    // Zero counts as success, so a test that sets nothing gets a library whose open, read and
    // close all succeed.
    int32_t openResult = 0;
    int32_t closeResult = 0;
    int32_t readResult = 0;
    PersonRecord record{};  // copied whole into the bridge's record by a read
    std::string photo;      // written to the photo path by a read; empty: none
    std::u16string errorText;

    std::vector<int32_t> openArguments;
    // Gets one entry per read, failed reads included, whereas `openArguments` holds just the
    // latest open.
    std::vector<std::u16string> photoPaths;
    int reads = 0;
    // Replaces the plain copy of `record` when set.
    std::function<void(uint8_t* record)> fill;
};

// The entry points are plain functions and can't carry a test's state, so they find it here. They
// use the pointer unchecked: a call outside the span from `SetUp` to `TearDown`, for example from
// the bridge's destructor, would go through null.
PlayedLibrary* played = nullptr;

int32_t playedOpen(int32_t port, int32_t mode, int32_t baud) {
    played->openArguments = {port, mode, baud};
    return played->openResult;
}

int32_t playedClose() { return played->closeResult; }

// Counts the call and notes the path before doing anything else, then fills the record and writes
// the photo whatever `readResult` says. A failing read therefore still leaves its traces in the
// caller's buffer and on disk.
int32_t playedRead(uint8_t* record, const char16_t* photoPath) {
    ++played->reads;
    // The string is built up to the first zero unit, so the path has to arrive zero-terminated,
    // and its size is the length the bridge really formed.
    played->photoPaths.emplace_back(photoPath);
    if (played->fill) {
        played->fill(record);
    } else {
        // No length is passed in, so the buffer behind `record` must have room for a whole
        // `PersonRecord`.
        std::copy(played->record.begin(), played->record.end(), record);
    }
    // The stream is a temporary that closes at the end of the statement, so the photo is complete
    // on disk before the read returns.
    if (!played->photo.empty()) std::ofstream(fs::path(std::u16string(photoPath)), std::ios::binary) << played->photo;
    return played->readResult;
}

// Fills the buffer as the library pleases: all `size` units when the text is
// that long, with no zero unit after them.
int32_t playedErrorText(char16_t* buffer, int32_t size) {
    // With a size of 32, the text "E" copies one unit and puts a zero at index 1. A text of 32
    // units or more fills the buffer and gets no zero.
    const std::size_t units = std::min(played->errorText.size(), static_cast<std::size_t>(size));
    std::copy_n(played->errorText.begin(), units, buffer);
    if (units < static_cast<std::size_t>(size)) buffer[units] = u'\0';
    return 0;
}

class PlayedSharedLibrary : public platform::SharedLibrary {
public:
    // The set is copied at load time, so a test must choose the missing entries before its first
    // `Open`.
    explicit PlayedSharedLibrary(std::set<std::string> missing) : missing_(std::move(missing)) {}

    // Missing names are checked first, and unknown ones also give null. The name becomes a
    // `std::string` so that `==` compares characters rather than addresses. The casts drop the
    // function types, so each played function must keep the signature the bridge calls it with.
    void* Symbol(const char* name) const override {
        if (missing_.count(name) != 0) return nullptr;
        const std::string entry = name;
        if (entry == kOpenCardReaderName) return reinterpret_cast<void*>(&playedOpen);
        if (entry == kCloseCardReaderName) return reinterpret_cast<void*>(&playedClose);
        if (entry == kGetPersonMsgName) return reinterpret_cast<void*>(&playedRead);
        if (entry == kGetErrorTextName) return reinterpret_cast<void*>(&playedErrorText);
        return nullptr;
    }

private:
    std::set<std::string> missing_;
};

// Stores UTF-16 with the low byte first: 年 (U+5E74) becomes 74 5E. `offset` counts bytes while
// `Units()` counts 16-bit units, hence the factor 2. No zero unit is added, so a shorter text
// leaves the tail of an earlier one in place. If a text is too long, the assertion leaves this
// helper with nothing written, but the calling test goes on.
void put(PersonRecord& record, RecordField field, std::u16string_view text) {
    ASSERT_LE(text.size(), field.Units());
    for (std::size_t i = 0; i < text.size(); ++i) {
        record[field.offset + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        record[field.offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

// Turns null into a visible marker, because building a `std::string` from a null pointer is
// undefined. The result is a copy, detached from the bridge's buffer.
std::string text(const char* answer) { return answer == nullptr ? "(null)" : answer; }

// A directory the test names, left as it is.
class NamedDirectory : public platform::PrivateDirectory {
public:
    explicit NamedDirectory(std::u16string path) : path_(std::move(path)) {}
    const std::u16string& Path() const override { return path_; }

private:
    std::u16string path_;
};

// Tests steer the bridge by changing the fields here, since its two callbacks read them through
// `this` when they run, not when the bridge is built. The bridge is declared last and so destroyed
// first, while the fields its callbacks use still exist.
class IdCardBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { played = &library; }
    void TearDown() override { played = nullptr; }

    PlayedLibrary library;
    bool libraryPresent = true;
    std::set<std::string> missing;
    // Counts attempts to load, including those that give no library.
    int loads = 0;
    // No value plays a system without a usable temporary directory. The default path is never
    // touched on disk as long as `photo` stays empty.
    std::optional<std::u16string> temporaryDirectory = u"T:/temp/";

    IdCardBridge bridge{CardSystem{[this]() -> std::unique_ptr<platform::SharedLibrary> {
                                       ++loads;
                                       if (!libraryPresent) return nullptr;
                                       return std::make_unique<PlayedSharedLibrary>(missing);
                                   },
                                   [this]() -> std::unique_ptr<platform::PrivateDirectory> {
                                       if (!temporaryDirectory) return nullptr;
                                       return std::make_unique<NamedDirectory>(*temporaryDirectory);
                                   }}};

    // Changes just what the next read will copy; what the bridge already holds stays as it was.
    void cardHolds(RecordField field, std::u16string_view value) { put(library.record, field, value); }

    void openAndRead() {
        ASSERT_EQ(bridge.Open(), 0);
        ASSERT_EQ(bridge.Read(), 0);
    }
};

// The three results differ, so an answer taken from the wrong call would show. The open that
// answers 7 still leaves the library loaded, and the read and close after it reach that library
// without a second load.
TEST_F(IdCardBridgeTest, OpenPassesTheReaderSettingsAndEveryResultIsTheLibrarys) {
    library.openResult = 7;
    library.readResult = -5;
    library.closeResult = 12;
    EXPECT_EQ(bridge.Open(), 7);
    EXPECT_EQ(library.openArguments, (std::vector<int32_t>{0, 2, 115200}));
    EXPECT_EQ(bridge.Read(), -5);
    EXPECT_EQ(bridge.Close(), 12);
    EXPECT_EQ(library.photoPaths, (std::vector<std::u16string>{u"T:/temp/image.bmp"}));
    EXPECT_EQ(loads, 1);
}

TEST_F(IdCardBridgeTest, ReadBeforeOpenAnswers30AndLoadsNothing) {
    EXPECT_EQ(bridge.Read(), kLibraryMissing);
    EXPECT_EQ(bridge.Close(), kLibraryMissing);
    EXPECT_EQ(bridge.ErrorText(), nullptr);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(library.reads, 0);
}

// The first open makes the first load attempt and the read makes none. The second open makes
// attempt two, which succeeds, and the third open reuses that library.
TEST_F(IdCardBridgeTest, AFailedLoadIsTriedAgainByTheNextOpen) {
    libraryPresent = false;
    EXPECT_EQ(bridge.Open(), kLibraryMissing);
    EXPECT_EQ(bridge.Read(), kLibraryMissing);
    libraryPresent = true;
    library.openResult = 4;
    EXPECT_EQ(bridge.Open(), 4);
    EXPECT_EQ(bridge.Open(), 4);
    EXPECT_EQ(loads, 2);  // kept once loaded
}

// The answers expected when `entry` alone is absent; `errorText` tells whether a text comes after
// the read.
struct MissingEntryCase {
    const char* entry;
    int32_t open;
    int32_t read;
    int32_t close;
    bool errorText;
};

class IdCardMissingEntryTest : public IdCardBridgeTest, public ::testing::WithParamInterface<MissingEntryCase> {};

TEST_P(IdCardMissingEntryTest, OnlyTheCallOfTheMissingEntryAnswers30) {
    const MissingEntryCase& c = GetParam();
    missing = {c.entry};
    library.errorText = u"E";
    EXPECT_EQ(bridge.Open(), c.open);
    EXPECT_EQ(bridge.Read(), c.read);
    EXPECT_EQ(bridge.ErrorText() != nullptr, c.errorText);
    EXPECT_EQ(bridge.Close(), c.close);
}

// Without the read entry the error text is null too, although its own entry exists, because no
// read has made data valid. Without the open entry the read still succeeds, so the text comes.
INSTANTIATE_TEST_SUITE_P(EntryPoints, IdCardMissingEntryTest,
                         ::testing::Values(MissingEntryCase{kOpenCardReaderName, 30, 0, 0, true},
                                           MissingEntryCase{kGetPersonMsgName, 0, 30, 0, false},
                                           MissingEntryCase{kCloseCardReaderName, 0, 0, 30, true},
                                           MissingEntryCase{kGetErrorTextName, 0, 0, 0, false}));

// Every query of the bridge.
struct QueryCall {
    const char* name;
    std::function<const char*(IdCardBridge&)> call;
};

// The no-data checks loop over this table, so a query left out of it goes unchecked.
const QueryCall kQueries[] = {
    {"name", [](IdCardBridge& b) { return b.Text(Query::Name); }},
    {"sex", [](IdCardBridge& b) { return b.Text(Query::Sex); }},
    {"nation", [](IdCardBridge& b) { return b.Text(Query::Nation); }},
    {"birth", [](IdCardBridge& b) { return b.Text(Query::Birth); }},
    {"address", [](IdCardBridge& b) { return b.Text(Query::Address); }},
    {"number", [](IdCardBridge& b) { return b.Text(Query::Number); }},
    {"department", [](IdCardBridge& b) { return b.Text(Query::Department); }},
    {"expire day", [](IdCardBridge& b) { return b.Text(Query::ExpireDay); }},
};

TEST_F(IdCardBridgeTest, QueriesAnswerOnlyBetweenASuccessfulReadAndCloseOrClear) {
    const fs::path target = fs::temp_directory_path() / "zt_idcard_never_written.bmp";
    // A file left by an earlier run would make the later existence checks fail without any copy
    // having been made.
    fs::remove(target);
    auto expectNoData = [&](const char* when) {
        for (const QueryCall& query : kQueries) EXPECT_EQ(query.call(bridge), nullptr) << query.name << " " << when;
        EXPECT_EQ(bridge.CopyPhoto(target.string().c_str()), 0) << when;
        EXPECT_FALSE(fs::exists(target)) << when;
    };
    // The card is filled before the first check, so the nulls come from the bridge's state and not
    // from an empty record.
    cardHolds(kNameField, u"FIRST");
    expectNoData("before any read");
    ASSERT_EQ(bridge.Open(), 0);
    library.readResult = 1;
    ASSERT_EQ(bridge.Read(), 1);
    expectNoData("after a failed first read");

    library.readResult = 0;
    ASSERT_EQ(bridge.Read(), 0);
    for (const QueryCall& query : kQueries) EXPECT_NE(query.call(bridge), nullptr) << query.name;
    ASSERT_EQ(bridge.Close(), 0);
    expectNoData("after close, with the record still held");

    ASSERT_EQ(bridge.Open(), 0);
    ASSERT_EQ(bridge.Read(), 0);
    EXPECT_EQ(text(bridge.Text(Query::Name)), "FIRST");
    EXPECT_EQ(bridge.ClearData(), 0);
    expectNoData("after clear");

    library.record = {};
    cardHolds(kNameField, u"SECOND");
    // No new open is needed here: clearing drops the data but keeps the library usable.
    ASSERT_EQ(bridge.Read(), 0);
    EXPECT_EQ(text(bridge.Text(Query::Name)), "SECOND");
}

TEST_F(IdCardBridgeTest, AFailedReadKeepsTheEarlierRecord) {
    cardHolds(kNameField, u"EARLIER");
    openAndRead();
    // This read fails after writing half a record.
    library.record = {};
    // The record was zeroed first because `put` adds no zero unit; written over the old name, this
    // would read "HALFIER".
    cardHolds(kNameField, u"HALF");
    library.readResult = 3;
    EXPECT_EQ(bridge.Read(), 3);
    // The played read overwrites the buffer it gets even when it answers 3, so the earlier name
    // survives only if a read goes into a separate record that is taken over on success.
    EXPECT_EQ(text(bridge.Text(Query::Name)), "EARLIER");
}

// Every text field filled to its end, without a zero unit, and the next
// field right behind it: a text ends at its field's end.
TEST_F(IdCardBridgeTest, TextsWithoutTheirZeroEndAtTheirField) {
    struct Filled {
        Query query;
        RecordField field;
        char16_t unit;
    };
    const Filled fields[] = {
        {Query::Name, kNameField, u'A'},       {Query::Sex, kSexField, u'B'},
        {Query::Nation, kNationField, u'C'},   {Query::Address, kAddressField, u'D'},
        {Query::Number, kNumberField, u'E'},   {Query::Department, kDepartmentField, u'F'},
    };
    for (const Filled& f : fields) cardHolds(f.field, std::u16string(f.field.Units(), f.unit));
    // Each date is eight digits followed by "99", so a part read past its end would bring a 9 into
    // the text. `put` needs at least ten units in these fields.
    cardHolds(kBirthField, u"1990010299");
    cardHolds(kValidityStartField, u"2010031599");
    cardHolds(kValidityEndField, u"2030031599");
    openAndRead();
    // The fill letters are ASCII and take one byte each after conversion, so the byte count equals
    // the field's unit count.
    for (const Filled& f : fields)
        EXPECT_EQ(text(bridge.Text(f.query)), std::string(f.field.Units(), static_cast<char>(f.unit)));
    EXPECT_EQ(text(bridge.Text(Query::ExpireDay)), "2010.03.15-2030.03.15");
}

TEST_F(IdCardBridgeTest, ATextEndsAtItsFirstZeroUnit) {
    // The length 14 is 5 letters, the zero and 8 more letters; without it the string would stop at
    // the zero and the leftover would never be stored.
    cardHolds(kNameField, std::u16string(u"ZHANG\0LEFTOVER", 14));
    openAndRead();
    EXPECT_EQ(text(bridge.Text(Query::Name)), "ZHANG");
}

struct DateCase {
    const char* what;
    std::u16string start;  // as stored, zero units included
    std::u16string end;
    std::u16string expected;
};

class ValidityTextTest : public ::testing::TestWithParam<DateCase> {};

// Calls the formatter on a bare record and compares UTF-16, so the result doesn't depend on a code
// page.
TEST_P(ValidityTextTest, FormsThePeriod) {
    const DateCase& c = GetParam();
    PersonRecord record{};
    put(record, kValidityStartField, c.start);
    put(record, kValidityEndField, c.end);
    EXPECT_EQ(ValidityText(record), c.expected) << c.what;
}

// The start is cut into four, two and two units, each ending early at a zero. "2010031" gives
// 2010, 03 and 1, and with no full date the end is left off. A start of exactly 长期 stands alone,
// but 长期期 is cut like a date: all three units fall in the year, leaving month and day empty.
INSTANTIATE_TEST_SUITE_P(
    Periods, ValidityTextTest,
    ::testing::Values(DateCase{"two dates", u"20100315", u"20300315", u"2010.03.15-2030.03.15"},
                      DateCase{"an end of long term", u"20100315", u"长期", u"2010.03.15-长期"},
                      DateCase{"a start of long term", u"长期", u"20300315", u"长期"},
                      DateCase{"long term only with its zero", u"长期期", u"20300315", u"长期期.."},
                      DateCase{"a start shorter than a date", u"2010031", u"20300315", u"2010.03.1"},
                      DateCase{"each part ends at its zero", std::u16string(u"20\0\0" u"0\0" u"15", 8), u"20300315",
                               u"20.0.15"},
                      DateCase{"an empty start", u"", u"20300315", u".."}));

TEST(BirthTextTest, YearMonthAndDayEachUpToItsZero) {
    PersonRecord record{};
    put(record, kBirthField, u"19900102");
    EXPECT_EQ(BirthText(record), u"1990年01月02日");
    // Without this reset the last digit of the earlier date would stay in the eighth unit, and the
    // day would read 12 instead of 1.
    record = {};
    // Seven units: the year, two zeros for the month, and a day of one digit. The literal is split
    // because "\01" would be read as a single octal escape.
    put(record, kBirthField, std::u16string(u"1990\0\0" u"1", 7));
    EXPECT_EQ(BirthText(record), u"1990年月1日");
}

// Linux converts to GBK; Windows to its ANSI code page, GBK on a Chinese system.
bool ansiCodePageIsGbk() {
    // The conversion is tried on Windows alone; elsewhere the first condition already answers
    // true. C4 EA is 年 in GBK.
    return platform::NativeSerialPathStyle() != platform::SerialPathStyle::Windows ||
           platform::Utf16ToAnsi(u"年") == "\xC4\xEA";
}

TEST_F(IdCardBridgeTest, ChineseTextsAndDatesArriveAsGbkBytes) {
    if (!ansiCodePageIsGbk()) GTEST_SKIP() << "the ANSI code page of this system is not GBK";
    cardHolds(kNameField, u"张三");
    cardHolds(kBirthField, u"19900102");
    cardHolds(kValidityStartField, u"20100315");
    cardHolds(kValidityEndField, u"长期");
    library.errorText = u"读卡失败";
    openAndRead();
    EXPECT_EQ(text(bridge.Text(Query::Name)), "\xD5\xC5\xC8\xFD");
    // The literals are split after each hex escape, since "\xEA01" would take the digits 01 into
    // the escape.
    EXPECT_EQ(text(bridge.Text(Query::Birth)), "1990\xC4\xEA" "01\xD4\xC2" "02\xC8\xD5");
    EXPECT_EQ(text(bridge.Text(Query::ExpireDay)), "2010.03.15-\xB3\xA4\xC6\xDA");
    EXPECT_EQ(text(bridge.ErrorText()), "\xB6\xC1\xBF\xA8\xCA\xA7\xB0\xDC");
}

TEST_F(IdCardBridgeTest, TheErrorTextComesWithDataOnlyAndEndsAtTheBuffer) {
    library.errorText = u"reader not found";
    library.readResult = 2;
    ASSERT_EQ(bridge.Open(), 0);
    ASSERT_EQ(bridge.Read(), 2);
    EXPECT_EQ(bridge.ErrorText(), nullptr);
    library.readResult = 0;
    ASSERT_EQ(bridge.Read(), 0);
    EXPECT_EQ(text(bridge.ErrorText()), "reader not found");
    ASSERT_EQ(bridge.ClearData(), 0);
    EXPECT_EQ(bridge.ErrorText(), nullptr);
    ASSERT_EQ(bridge.Read(), 0);
    ASSERT_EQ(bridge.Close(), 0);
    EXPECT_EQ(bridge.ErrorText(), nullptr);
    // The read succeeds after `Close` with no new `Open`: the library stays loaded, and the bridge
    // leaves it to the library to refuse.
    ASSERT_EQ(bridge.Read(), 0);
    // The library fills all 32 units and more it was not given.
    library.errorText = std::u16string(32, u'x') + u"beyond";
    // The 38 units on offer fill the buffer without a zero, so the bridge has to end the text by
    // the buffer's size.
    EXPECT_EQ(text(bridge.ErrorText()), std::string(32, 'x'));
}

TEST_F(IdCardBridgeTest, APhotoPathThatDoesNotFitIsNeverPassedOn) {
    // The longest directory that fits: 260 units less the zero and the 9 of "image.bmp" leave 250.
    // "T:/", 246 letters and "/" make exactly that, for a path of 259 units. One letter more gives
    // 260 and leaves no place for the zero.
    const std::size_t room = kPhotoPathUnits - 1 - std::u16string_view(u"image.bmp").size();
    cardHolds(kNameField, u"KEPT");
    openAndRead();
    library.readResult = 0;
    library.record = {};

    temporaryDirectory = u"T:/" + std::u16string(room - 4, u'd') + u"/";
    ASSERT_EQ(temporaryDirectory->size(), room);
    EXPECT_EQ(bridge.Read(), 0) << "259 units and the zero fit";
    EXPECT_EQ(library.photoPaths.back().size(), kPhotoPathUnits - 1);

    // Both refusals must come before the library is called, so the read count may not move.
    const int readsBefore = library.reads;
    temporaryDirectory = u"T:/" + std::u16string(room - 3, u'd') + u"/";
    EXPECT_EQ(bridge.Read(), ErrBufferOverflow);
    temporaryDirectory = std::nullopt;
    EXPECT_EQ(bridge.Read(), ErrParameter);
    EXPECT_EQ(library.reads, readsBefore);
}

class IdCardPhotoTest : public IdCardBridgeTest {
protected:
    // The base `SetUp` has to run as well, or `played` stays null. The random number keeps test
    // runs side by side out of each other's directory.
    void SetUp() override {
        IdCardBridgeTest::SetUp();
        directory = fs::temp_directory_path() / ("zt_idcard_photo_" + std::to_string(std::random_device{}()));
        fs::remove_all(directory);
        fs::create_directories(directory);
        // Appending an empty name adds the trailing separator. The bridge puts "image.bmp"
        // straight after the directory text, so without it the photo would land beside the
        // directory.
        temporaryDirectory = (directory / "").u16string();
    }
    void TearDown() override {
        fs::remove_all(directory);
        IdCardBridgeTest::TearDown();
    }

    // A file that can't be opened gives an empty string, so a match with non-empty content also
    // proves that the file exists.
    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path directory;
};

TEST_F(IdCardPhotoTest, ThePhotoIsCopiedOverAnExistingFile) {
    // The explicit length keeps the zero byte and what follows it, so a copy that treated the
    // photo as text would be caught.
    library.photo = std::string("BM\0\x01photo", 9);
    openAndRead();
    const fs::path target = directory / "copy.bmp";
    std::ofstream(target, std::ios::binary) << "an older and much longer file that must not show through";
    // Here nonzero means success and 0 failure, the reverse of `Open`, `Read` and `Close`.
    EXPECT_NE(bridge.CopyPhoto(target.string().c_str()), 0);
    EXPECT_EQ(contentOf(target), library.photo);

    EXPECT_EQ(bridge.CopyPhoto((directory / "missing" / "copy.bmp").string().c_str()), 0);
    EXPECT_EQ(bridge.CopyPhoto(nullptr), 0);
    // Onto itself: refused, and the photo is still whole.
    EXPECT_EQ(bridge.CopyPhoto((directory / "image.bmp").string().c_str()), 0);
    EXPECT_EQ(contentOf(directory / "image.bmp"), library.photo);
}

// The failed read wrote its photo into a temporary directory of its own.
TEST_F(IdCardPhotoTest, AFailedReadKeepsThePhotoOfTheEarlierRead) {
    library.photo = "EARLIER";
    openAndRead();
    // The played read writes its photo even when it fails, so in the first directory it would
    // overwrite the earlier image itself. The bridge must go on copying from the directory of the
    // last successful read.
    fs::create_directories(directory / "later");
    temporaryDirectory = (directory / "later" / "").u16string();
    library.photo = "FAILED";
    library.readResult = 3;
    ASSERT_EQ(bridge.Read(), 3);
    const fs::path target = directory / "copy.bmp";
    EXPECT_NE(bridge.CopyPhoto(target.string().c_str()), 0);
    EXPECT_EQ(contentOf(target), "EARLIER");
}

// A read in one thread and queries in others: every text a query hands out
// is one whole record's, never part of one and part of the next.
TEST_F(IdCardBridgeTest, ReadsAndQueriesFromSeveralThreadsNeverMixRecords) {
    std::atomic<int> turn{0};
    // Alternate reads fill both fields with A or B alone, so one wrong letter reveals a mix. The
    // yield after each unit gives the query threads many chances to run while the record is half
    // written.
    library.fill = [&](uint8_t* record) {
        const char16_t unit = turn++ % 2 == 0 ? u'A' : u'B';
        for (RecordField field : {kNameField, kNumberField}) {
            for (std::size_t i = 0; i < field.Units(); ++i) {
                record[field.offset + 2 * i] = static_cast<uint8_t>(unit);
                record[field.offset + 2 * i + 1] = 0;
                std::this_thread::yield();
            }
        }
    };
    // One read must succeed before the query threads start, because a null answer would become
    // "(null)" and count as mixed.
    openAndRead();
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    auto query = [&](Query which, std::size_t units) {
        while (!done) {
            // The copy is made after `Text` has returned, so the text handed to this thread must
            // stay intact while the other thread goes on reading.
            const std::string got = text(bridge.Text(which));
            if (got != std::string(units, 'A') && got != std::string(units, 'B')) ++mixed;
        }
    };
    std::thread names(query, Query::Name, kNameField.Units());
    std::thread numbers(query, Query::Number, kNumberField.Units());
    // `EXPECT_EQ` carries on after a failure. An `ASSERT_EQ` would return with both threads still
    // joinable, and their destructors would end the program.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(bridge.Read(), 0);
    // Must precede the joins, since the query loops end on nothing else.
    done = true;
    names.join();
    numbers.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace zt::idcard
