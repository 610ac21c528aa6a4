// The identity-card exports against the stand-in libcardapi3.so, loaded by
// the dynamic loader from the test program's run path, with the temporary
// directory taken from $TMPDIR. The Windows build checks the same through
// the DLL under Wine (tests/windows/idcard_check.c).
#include <gtest/gtest.h>

#if __has_include(<dlfcn.h>)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "idcard/idcard_bridge.h"
#include "platform/temp_directory.h"
#include "ztReader.h"

namespace zt::idcard {
namespace {

namespace fs = std::filesystem;

constexpr char kPhoto[] = "BM stand-in photo";

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const char* answer) { return answer == nullptr ? "(null)" : answer; }

class IdCardStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zt_idcard_standin_" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        std::ofstream(root / "photo.bmp", std::ios::binary) << kPhoto;
        describe("name = 张三\nbirth = 19900102\nstart = 20100315\nend = 长期\nphoto = photo.bmp\n");
        card.emplace("CARDAPI3_CARD", (root / "card.txt").string());
    }
    void TearDown() override {
        ztIDCardClearData();
        fs::remove_all(root);
    }

    void describe(const std::string& description) {
        std::ofstream(root / "card.txt", std::ios::binary) << description;
    }

    fs::path root;
    std::optional<ScopedVariable> card;
};

TEST_F(IdCardStandInTest, TheExportsReadTheStandInsCard) {
    fs::create_directories(root / "tmp");
    ScopedVariable tmp("TMPDIR", (root / "tmp").string());

    ASSERT_EQ(ztIDCardOpen(), 0);
    ASSERT_EQ(ztIDCardRead(), 0);
    EXPECT_EQ(text(ztIDCardQueryName()), "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(text(ztIDCardQueryBirth()), "1990\xC4\xEA" "01\xD4\xC2" "02\xC8\xD5");
    EXPECT_EQ(text(ztIDCardQueryExpireDay()), "2010.03.15-\xB3\xA4\xC6\xDA");
    EXPECT_EQ(contentOf(root / "tmp" / "image.bmp"), kPhoto);
    const fs::path copy = root / "copy.bmp";
    EXPECT_NE(ztIDCardQueryPhotoFile(copy.c_str()), 0);
    EXPECT_EQ(contentOf(copy), kPhoto);

    ASSERT_EQ(ztIDCardClose(), 0);
    EXPECT_EQ(ztIDCardQueryName(), nullptr);
    ASSERT_EQ(ztIDCardOpen(), 0);
    ASSERT_EQ(ztIDCardRead(), 0);
    EXPECT_EQ(text(ztIDCardQueryName()), "\xD5\xC5\xC8\xFD");
}

// The loader finds the library, but only an open loads it.
TEST_F(IdCardStandInTest, ReadBeforeOpenAnswers30WithTheLibraryPresent) {
    ScopedVariable tmp("TMPDIR", root.string());
    IdCardBridge fresh(SystemCardSystem());
    EXPECT_EQ(fresh.Read(), kLibraryMissing);
    ASSERT_EQ(fresh.Open(), 0);
    EXPECT_EQ(fresh.Read(), 0);
}

// A non-ASCII $TMPDIR reaches the library as UTF-16 and the copy as UTF-8:
// file names stay in the file system's encoding, not GBK.
TEST_F(IdCardStandInTest, ANonAsciiTemporaryDirectoryStillWorks) {
    const fs::path temporary = root / u8"临时";
    fs::create_directories(temporary);
    ScopedVariable tmp("TMPDIR", temporary.string() + "/");
    ASSERT_EQ(ztIDCardOpen(), 0);
    ASSERT_EQ(ztIDCardRead(), 0);
    EXPECT_EQ(contentOf(temporary / "image.bmp"), kPhoto);
    const fs::path copy = temporary / u8"照片.bmp";
    EXPECT_NE(ztIDCardQueryPhotoFile(copy.c_str()), 0);
    EXPECT_EQ(contentOf(copy), kPhoto);
}

TEST_F(IdCardStandInTest, TheStandInsOwnFailuresComeWithTheirText) {
    describe("name = X\nread = 17\nerror = 无卡\n");
    ASSERT_EQ(ztIDCardOpen(), 0);
    EXPECT_EQ(ztIDCardRead(), 17);
    EXPECT_EQ(text(ztIDCardGetErrorText()), "\xCE\xDE\xBF\xA8");
    describe("name = X\ncolour = blue\n");
    EXPECT_EQ(ztIDCardOpen(), 1);
    EXPECT_EQ(text(ztIDCardGetErrorText()), "line 2: unknown key");
}

struct TemporaryCase {
    std::optional<std::string> tmpdir;
    std::optional<std::u16string> expected;
};

class TemporaryDirectoryTest : public ::testing::TestWithParam<TemporaryCase> {};

TEST_P(TemporaryDirectoryTest, ComesFromTmpdirWithItsSeparator) {
    ScopedVariable tmp("TMPDIR", GetParam().tmpdir);
    EXPECT_EQ(platform::TemporaryDirectory(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tmpdir, TemporaryDirectoryTest,
    ::testing::Values(TemporaryCase{std::nullopt, u"/tmp/"}, TemporaryCase{"", u"/tmp/"},
                      TemporaryCase{"/var/x", u"/var/x/"}, TemporaryCase{"/var/x/", u"/var/x/"},
                      TemporaryCase{"/home/\xE7\x94\xA8\xE6\x88\xB7", u"/home/用户/"},
                      TemporaryCase{"/home/\xD3\xC3\xBB\xA7", std::nullopt}));  // GBK bytes are not UTF-8

}  // namespace
}  // namespace zt::idcard

#endif
