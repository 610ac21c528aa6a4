// The registry of open readers: reuse by name, lookup by handle.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "reader/reader_impl.h"
#include "support/scripted_protocol.h"

namespace zt::test {
namespace {

using api::ReaderRegistry;
using reader::readerimpl::kInvalidHandle;

// Every test gets a fresh registry over a scripted protocol. The bench stands in for the ports, so
// the tests set the result of an open per port name and read back how often it was opened and
// closed.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench.install();
        // Every RP probe meets a device without the information request.
        bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
    }
    void TearDown() override { DoubleBench::uninstall(); }

    // Members are destroyed in reverse order, so the registry and its readers go first, while the
    // bench they were made with still exists.
    DoubleBench bench;
    ReaderRegistry registry;
};

TEST_F(RegistryTest, SameTextsReuseTheReaderWithANewHandle) {
    uint64_t first = 0;
    ASSERT_EQ(registry.OpenReader("COM3", "9600", first), ResultOk);
    reader::Reader* reader = registry.FindReader(first);
    ASSERT_NE(reader, nullptr);

    uint64_t second = 0;
    ASSERT_EQ(registry.OpenReader("COM3", "9600", second), ResultOk);
    EXPECT_EQ(registry.ReaderCount(), 1u);
    EXPECT_EQ(bench.made().size(), 1u);
    const auto log = bench.log("COM3");
    // The second open closes the port and opens it again on the same reader: two opens, one close.
    // Only the handle changes, so a caller still holding the first one finds nothing.
    EXPECT_EQ(log->opens, 2);
    EXPECT_EQ(log->closes, 1);

    EXPECT_NE(second, first);
    EXPECT_EQ(registry.FindReader(first), nullptr);
    EXPECT_EQ(registry.FindReader(second), reader);
}

TEST_F(RegistryTest, TextsAreComparedExactly) {
    uint64_t handle = 0;
    ASSERT_EQ(registry.OpenReader("COM3", "9600", handle), ResultOk);
    // Both texts belong to the key and neither is normalized: another letter case, or a leading
    // zero on the same speed, makes another reader, hence three.
    ASSERT_EQ(registry.OpenReader("com3", "9600", handle), ResultOk);
    ASSERT_EQ(registry.OpenReader("COM3", "09600", handle), ResultOk);
    EXPECT_EQ(registry.ReaderCount(), 3u);
}

TEST_F(RegistryTest, FailedOpensAddNothingAndKeepWhatIsRegistered) {
    // A value other than the invalid handle to begin with, so the check below proves that a failed
    // open overwrites it.
    uint64_t handle = 0x55;
    EXPECT_EQ(registry.OpenReader("", "", handle), ErrParameter);
    EXPECT_EQ(handle, kInvalidHandle);
    bench.log("COM4")->openResult = ErrPortInit;
    EXPECT_EQ(registry.OpenReader("COM4", "9600", handle), ErrPortInit);
    EXPECT_EQ(registry.ReaderCount(), 0u);

    bench.log("COM5");
    ASSERT_EQ(registry.OpenReader("COM5", "9600", handle), ResultOk);
    // Now the failure hits a reader that is already registered: the caller gets the invalid
    // handle, but the entry stays and the count remains 1.
    bench.log("COM5")->openResult = ErrPortSetup;
    EXPECT_EQ(registry.OpenReader("COM5", "9600", handle), ErrPortSetup);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_EQ(registry.ReaderCount(), 1u);

    // Once the port works again the same reader comes back.
    bench.log("COM5")->openResult = ResultOk;
    ASSERT_EQ(registry.OpenReader("COM5", "9600", handle), ResultOk);
    EXPECT_EQ(registry.ReaderCount(), 1u);
    EXPECT_NE(registry.FindReader(handle), nullptr);
}

TEST_F(RegistryTest, TheInvalidHandleFindsNoClosedReader) {
    uint64_t handle = 0;
    ASSERT_EQ(registry.OpenReader("COM3", "9600", handle), ResultOk);
    reader::Reader* reader = registry.FindReader(handle);
    ASSERT_NE(reader, nullptr);
    // A closed reader stays registered and its own handle becomes the invalid one. A lookup that
    // merely compared handles would therefore return it for the invalid handle.
    ASSERT_EQ(reader->Close(), ResultOk);
    ASSERT_EQ(reader->Impl().Handle(), kInvalidHandle);
    EXPECT_EQ(registry.FindReader(kInvalidHandle), nullptr);
}

TEST_F(RegistryTest, ManyThreadsOpenAndFindAtOnce) {
    constexpr int kThreads = 8;
    std::vector<uint64_t> handles(kThreads, 0);
    std::vector<int32_t> results(kThreads, 1);
    std::atomic<int> strayMatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own port and writes only its own slot in the two vectors, so the
        // registry is the only thing they contend for. The first round adds a reader and the other
        // 19 reopen it, which leaves eight.
        threads.emplace_back([&, t] {
            const std::string port = "COM" + std::to_string(20 + t);
            for (int round = 0; round < 20; ++round) {
                results[t] = registry.OpenReader(port, "9600", handles[t]);
                if (registry.FindReader(0xDEADBEEF) != nullptr) ++strayMatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(strayMatches, 0);
    EXPECT_EQ(registry.ReaderCount(), static_cast<std::size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], ResultOk);
        reader::Reader* found = registry.FindReader(handles[t]);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Impl().Port(), "COM" + std::to_string(20 + t));
    }
}

}  // namespace
}  // namespace zt::test
