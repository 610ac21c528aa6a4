// The identity-card exports against the stand-in libcardapi3.so, loaded by
// the dynamic loader from the test program's run path, with the temporary
// directory taken from $TMPDIR. The Windows build checks the same through
// the DLL under Wine (tests/windows/idcard_check.c).
#include <gtest/gtest.h>

#if __has_include(<dlfcn.h>)

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

// What a temporary directory holds, as "name mode" lines (subdirectories
// with their entries), without following any link.
std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        entries.push_back(fs::relative(entry.path(), directory).string() + " " + mode);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The photo the library was given: image.bmp in the one directory the
// bridge made in `tmpdir`.
fs::path photoIn(const fs::path& tmpdir) {
    for (const fs::directory_entry& entry : fs::directory_iterator(tmpdir))
        if (entry.is_directory() && !entry.is_symlink()) return entry.path() / "image.bmp";
    return tmpdir / "no private directory";
}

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
    EXPECT_EQ(contentOf(photoIn(root / "tmp")), kPhoto);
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
    EXPECT_EQ(contentOf(photoIn(temporary)), kPhoto);
    const fs::path copy = temporary / u8"照片.bmp";
    EXPECT_NE(ztIDCardQueryPhotoFile(copy.c_str()), 0);
    EXPECT_EQ(contentOf(copy), kPhoto);
}

// The error text comes with valid data only: here that of an earlier read,
// which a failed read leaves valid.
TEST_F(IdCardStandInTest, TheStandInsOwnFailuresComeWithTheirText) {
    ScopedVariable tmp("TMPDIR", root.string());
    describe("name = X\nread = 17\nerror = 无卡\n");
    ASSERT_EQ(ztIDCardOpen(), 0);
    EXPECT_EQ(ztIDCardRead(), 17);
    EXPECT_EQ(ztIDCardGetErrorText(), nullptr);
    describe("name = X\n");
    ASSERT_EQ(ztIDCardRead(), 0);
    describe("name = X\nread = 17\nerror = 无卡\n");
    EXPECT_EQ(ztIDCardRead(), 17);
    EXPECT_EQ(text(ztIDCardGetErrorText()), "\xCE\xDE\xBF\xA8");
    describe("name = X\ncolour = blue\n");
    EXPECT_EQ(ztIDCardOpen(), 1);
    EXPECT_EQ(text(ztIDCardGetErrorText()), "line 2: unknown key");
}

// What a local user may have put at the photo's old fixed name in a shared
// temporary directory before the read.
struct PlantedCase {
    const char* name;
    void (*plant)(const fs::path& fixedName, const fs::path& victim);
};

void plantNothing(const fs::path&, const fs::path&) {}

void plantSymlink(const fs::path& fixedName, const fs::path& victim) { fs::create_symlink(victim, fixedName); }

// A file another user made for everyone to write (one of this user's when
// the test cannot give files away).
void plantForeignFile(const fs::path& fixedName, const fs::path&) {
    std::ofstream(fixedName, std::ios::binary) << "THEIRS";
    ASSERT_EQ(chmod(fixedName.c_str(), 0666), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(fixedName.c_str(), 65534, 65534), 0);
    }
}

class IdCardPhotoPlacesTest : public IdCardStandInTest, public ::testing::WithParamInterface<PlantedCase> {};

// The photo sits in a directory of the process's own (mode 0700), never at
// the fixed name, and leaves nothing behind once the data is cleared; the
// copy made for the application stays.
TEST_P(IdCardPhotoPlacesTest, ThePhotoNeverTouchesWhatOthersCanReach) {
    const fs::path tmpdir = root / "shared";
    fs::create_directories(tmpdir);
    const fs::path victim = root / "victim";
    std::ofstream(victim, std::ios::binary) << "VICTIM";
    GetParam().plant(tmpdir / "image.bmp", victim);
    const std::vector<std::string> planted = entriesOf(tmpdir);
    ScopedVariable tmp("TMPDIR", tmpdir.string());

    ASSERT_EQ(ztIDCardOpen(), 0);
    ASSERT_EQ(ztIDCardRead(), 0);
    EXPECT_EQ(contentOf(victim), "VICTIM");
    if (fs::is_regular_file(fs::symlink_status(tmpdir / "image.bmp"))) {
        EXPECT_EQ(contentOf(tmpdir / "image.bmp"), "THEIRS");
    }
    std::vector<std::string> made = entriesOf(tmpdir);
    for (const std::string& entry : planted) std::erase(made, entry);
    ASSERT_EQ(made.size(), 2u) << ::testing::PrintToString(made);
    const std::string directory = made[0].substr(0, made[0].find(' '));
    EXPECT_EQ(made[0], directory + " 0700");
    EXPECT_EQ(made[1].substr(0, made[1].find(' ')), directory + "/image.bmp");
    const fs::path copy = root / "copy.bmp";
    EXPECT_NE(ztIDCardQueryPhotoFile(copy.c_str()), 0);

    ASSERT_EQ(ztIDCardClearData(), 0);
    EXPECT_EQ(entriesOf(tmpdir), planted);
    EXPECT_EQ(contentOf(copy), kPhoto);
}

INSTANTIATE_TEST_SUITE_P(AtTheFixedName, IdCardPhotoPlacesTest,
                         ::testing::Values(PlantedCase{"nothing", plantNothing},
                                           PlantedCase{"a symlink", plantSymlink},
                                           PlantedCase{"a file of another user", plantForeignFile}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(IdCardStandInTest, AFailedReadLeavesNoDirectoryAndTheEarlierPhoto) {
    ScopedVariable tmp("TMPDIR", root.string());
    ASSERT_EQ(ztIDCardOpen(), 0);
    ASSERT_EQ(ztIDCardRead(), 0);
    const std::vector<std::string> afterRead = entriesOf(root);
    describe("read = 9\n");
    ASSERT_EQ(ztIDCardRead(), 9);
    EXPECT_EQ(entriesOf(root), afterRead);
}

#if defined(ZT_SHARED_LIBRARY_PATH)
// The photo goes with the data: when it is cleared, when the reader is
// closed, and when the library leaves the process.
struct PhotoEndCase {
    const char* name;
    void (*end)(void* library);
};

template <class Function>
Function exported(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

void callExport(void* library, const char* name) {
    const auto call = exported<int32_t (*)()>(library, name);
    ASSERT_NE(call, nullptr) << name;
    call();
}

class IdCardPhotoEndTest : public IdCardStandInTest, public ::testing::WithParamInterface<PhotoEndCase> {};

TEST_P(IdCardPhotoEndTest, ThePhotoAndItsDirectoryAreRemoved) {
    const fs::path tmpdir = root / "shared";
    fs::create_directories(tmpdir);
    ScopedVariable tmp("TMPDIR", tmpdir.string());
    void* library = dlopen(ZT_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto open = exported<int32_t (*)()>(library, "ztIDCardOpen");
    const auto read = exported<int32_t (*)()>(library, "ztIDCardRead");
    ASSERT_TRUE(open != nullptr && read != nullptr);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(contentOf(photoIn(tmpdir)), kPhoto);
    GetParam().end(library);
    EXPECT_EQ(entriesOf(tmpdir), std::vector<std::string>{});
    if (std::string(GetParam().name) != "unload") {
        dlclose(library);
    } else {
        // The outside library is not freed inside our unload: it stays.
        void* outside = dlopen("libcardapi3.so", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(outside, nullptr);
        if (outside != nullptr) dlclose(outside);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, IdCardPhotoEndTest,
    ::testing::Values(PhotoEndCase{"clear", [](void* library) { callExport(library, "ztIDCardClearData"); }},
                      PhotoEndCase{"close", [](void* library) { callExport(library, "ztIDCardClose"); }},
                      PhotoEndCase{"unload", [](void* library) { ASSERT_EQ(dlclose(library), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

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
