// The trace file: a line is written whole at once or dropped and counted,
// and only a plain file of the user's own is ever traced into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/trace_file.h"

#if __has_include(<termios.h>)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#elif __has_include(<windows.h>)
#include <windows.h>

#include <filesystem>
#include <fstream>
#endif

namespace zt::platform {
namespace {

// Takes of each write what its script says: all of it, none, or a part.
class ScriptedFile : public DropCountingFile {
public:
    static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
    explicit ScriptedFile(std::vector<std::size_t> takes) : takes_(std::move(takes)) {}
    std::string text;

protected:
    std::size_t WriteAtOnce(std::string_view bytes) override {
        std::size_t take = kAll;
        if (next_ < takes_.size()) take = takes_[next_++];
        take = std::min(take, bytes.size());
        text.append(bytes.substr(0, take));
        return take;
    }

private:
    std::vector<std::size_t> takes_;
    std::size_t next_ = 0;
};

// The time of a drop line varies; "T" stands for it.
std::string withoutTimes(const std::string& text) {
    std::string result;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
        std::string line = text.substr(start, end - start);
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits != 0 && digits != std::string::npos && line.compare(digits, 7, " trace ") == 0)
            line = "T" + line.substr(digits);
        result += line;
        start = end;
    }
    return result;
}

struct DropCase {
    const char* name;
    std::vector<std::size_t> takes;  // one for each write, the drop lines included
    std::vector<bool> accepted;      // what Append answers for lines 1, 2, 3, ...
    std::string expected;
};

class DropCountingTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropCountingTest, DroppedLinesAreCountedWhenWritingWorksAgain) {
    const DropCase& c = GetParam();
    ScriptedFile file(c.takes);
    for (std::size_t i = 0; i < c.accepted.size(); ++i) {
        const std::string line = "line " + std::to_string(i + 1) + "\n";
        EXPECT_EQ(file.Append(line), c.accepted[i]) << "line " << i + 1;
    }
    EXPECT_EQ(withoutTimes(file.text), c.expected);
}

constexpr std::size_t kAll = ScriptedFile::kAll;

INSTANTIATE_TEST_SUITE_P(
    Writes, DropCountingTest,
    ::testing::Values(
        DropCase{"every line taken", {}, {true, true}, "line 1\nline 2\n"},
        DropCase{"three refused, then the count before the next line",
                 {kAll, 0, 0, 0, kAll, kAll},
                 {true, false, false, false, true},
                 "line 1\nT trace 3 lines dropped\nline 5\n"},
        DropCase{"a refused count line counts the line it came with",
                 {0, 0, kAll, kAll},
                 {false, false, true},
                 "T trace 2 lines dropped\nline 3\n"},
        DropCase{"a line cut short is ended before the count", {3, kAll, kAll}, {false, true},
                 "lin\nT trace 1 lines dropped\nline 2\n"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

#if __has_include(<termios.h>)

namespace fs = std::filesystem;

constexpr char kVariable[] = "ZT_TRACE_FILE_TEST";

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TraceFilePlaceTest : public ::testing::Test {
public:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zt_trace_file_" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        path = root / "trace.log";
        ::setenv(kVariable, path.c_str(), 1);
    }
    void TearDown() override {
        for (const int fd : descriptors) ::close(fd);
        ::unsetenv(kVariable);
        fs::remove_all(root);
    }

    // The open, which must come back by itself. A writer's open of a FIFO may
    // wait for a reader: one is opened, so that the test ends, and the wait
    // is the failure.
    std::unique_ptr<AppendFile> openWithoutWaiting() {
        auto opening = std::async(std::launch::async, [] { return OpenAppendFileNamedBy(kVariable); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits";
            descriptors.push_back(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
        }
        return opening.get();
    }

    fs::path root;
    fs::path path;
    std::vector<int> descriptors;
};

TEST_F(TraceFilePlaceTest, AMissingFileIsMadeForItsOwnerOnly) {
    const std::unique_ptr<AppendFile> file = openWithoutWaiting();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Append("one\n"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(contentOf(path), "one\n");
}

TEST_F(TraceFilePlaceTest, AnOwnFileIsAppendedTo) {
    std::ofstream(path, std::ios::binary) << "before\n";
    const std::unique_ptr<AppendFile> file = openWithoutWaiting();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Append("after\n"));
    EXPECT_EQ(contentOf(path), "before\nafter\n");
}

// What may be at the trace's path instead of a plain file of the user's own.
struct UnusableCase {
    const char* name;
    void (*make)(TraceFilePlaceTest& test);
};

void makeSymlink(TraceFilePlaceTest& test) {
    std::ofstream(test.root / "target", std::ios::binary) << "TARGET";
    fs::create_symlink(test.root / "target", test.path);
}

void makeFifoWithoutReader(TraceFilePlaceTest& test) { ASSERT_EQ(::mkfifo(test.path.c_str(), 0600), 0); }

// A reader that never reads: every write would wait once the pipe is full.
void makeFifoNeverDrained(TraceFilePlaceTest& test) {
    ASSERT_EQ(::mkfifo(test.path.c_str(), 0600), 0);
    const int reader = ::open(test.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    test.descriptors.push_back(reader);
}

void makeForeignFile(TraceFilePlaceTest& test) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    std::ofstream(test.path, std::ios::binary) << "THEIRS";
    ASSERT_EQ(::chmod(test.path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(test.path.c_str(), 65534, 65534), 0);
}

void makeDirectory(TraceFilePlaceTest& test) { fs::create_directory(test.path); }

class TraceFileUnusableTest : public TraceFilePlaceTest, public ::testing::WithParamInterface<UnusableCase> {};

// No trace then, at once, and whatever is there is left as it was.
TEST_P(TraceFileUnusableTest, MeansNoTrace) {
    GetParam().make(*this);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(openWithoutWaiting(), nullptr);
    if (fs::exists(root / "target")) {
        EXPECT_EQ(contentOf(root / "target"), "TARGET");
    }
    if (fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_EQ(contentOf(path), "THEIRS");
    }
}

INSTANTIATE_TEST_SUITE_P(AtThePath, TraceFileUnusableTest,
                         ::testing::Values(UnusableCase{"symlink", makeSymlink},
                                           UnusableCase{"fifo_without_reader", makeFifoWithoutReader},
                                           UnusableCase{"fifo_never_drained", makeFifoNeverDrained},
                                           UnusableCase{"another_users_file", makeForeignFile},
                                           UnusableCase{"directory", makeDirectory}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that takes no more (here: the file size limit is reached) drops
// lines without waiting, and says how many once it takes lines again.
TEST_F(TraceFilePlaceTest, LinesRefusedByTheFileAreCountedInIt) {
    const std::unique_ptr<AppendFile> file = openWithoutWaiting();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Append("first\n"));

    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit full{static_cast<rlim_t>(fs::file_size(path)), limit.rlim_max};
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool second = file->Append("second\n");
    const bool third = file->Append("third\n");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(file->Append("fourth\n"));
    EXPECT_EQ(withoutTimes(contentOf(path)), "first\nT trace 2 lines dropped\nfourth\n");
}

#elif __has_include(<windows.h>)

// A named pipe whose server never reads is no trace file.
TEST(TraceFileWindows, APipeOrADirectoryMeansNoTrace) {
    const std::wstring pipeName = L"\\\\.\\pipe\\zt-trace-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16,
                                           16, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", pipeName.c_str());
    EXPECT_EQ(OpenAppendFileNamedBy("ZT_TRACE_FILE_TEST"), nullptr);
    CloseHandle(server);

    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "zt-trace-test-directory";
    std::filesystem::create_directories(directory);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", directory.c_str());
    EXPECT_EQ(OpenAppendFileNamedBy("ZT_TRACE_FILE_TEST"), nullptr);
    std::filesystem::remove(directory);

    const std::filesystem::path plain = std::filesystem::temp_directory_path() / "zt-trace-test.log";
    std::filesystem::remove(plain);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", plain.c_str());
    {
        const std::unique_ptr<AppendFile> file = OpenAppendFileNamedBy("ZT_TRACE_FILE_TEST");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Append("line\n"));
    }
    EXPECT_EQ(std::filesystem::file_size(plain), 5u);
    std::filesystem::remove(plain);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", nullptr);
}

// The hexadecimal line of a long frame (a large memory-card write) is
// written whole, not cut at some size of a single write.
TEST(TraceFileWindows, ALongLineIsWrittenWhole) {
    const std::filesystem::path plain = std::filesystem::temp_directory_path() / "zt-trace-test-long.log";
    std::filesystem::remove(plain);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", plain.c_str());
    const std::string line = std::string(200000, 'A') + "\n";
    {
        const std::unique_ptr<AppendFile> file = OpenAppendFileNamedBy("ZT_TRACE_FILE_TEST");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Append(line));
        EXPECT_TRUE(file->Append("next\n"));
    }
    EXPECT_EQ(std::filesystem::file_size(plain), line.size() + 5);
    std::filesystem::remove(plain);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", nullptr);
}

// A symbolic link is a reparse point: opened as itself, it is no trace file.
TEST(TraceFileWindows, ASymbolicLinkMeansNoTrace) {
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "zt-trace-test-target.log";
    const std::filesystem::path link = std::filesystem::temp_directory_path() / "zt-trace-test-link.log";
    std::filesystem::remove(link);
    { std::ofstream(target, std::ios::binary) << "TARGET"; }
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no symbolic links here";
    // Wine makes a link of its host's, which it does not show as a link.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::filesystem::remove(link);
        std::filesystem::remove(target);
        GTEST_SKIP() << "this system does not show its symbolic links as reparse points";
    }
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", link.c_str());
    EXPECT_EQ(OpenAppendFileNamedBy("ZT_TRACE_FILE_TEST"), nullptr);
    SetEnvironmentVariableW(L"ZT_TRACE_FILE_TEST", nullptr);
    EXPECT_EQ(std::filesystem::file_size(target), 6u);
    std::filesystem::remove(link);
    std::filesystem::remove(target);
}

#endif

}  // namespace
}  // namespace zt::platform
