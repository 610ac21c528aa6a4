// When memory runs out: the registry leaves nothing half-made where its
// look-ups can reach it, and no exception crosses an export. Each test fails
// every allocation of one call in turn, one per run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "api/registry.h"
#include "reader/create_reader.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

constexpr int kMostAllocations = 100;

// Readers join at sizes that make the list's storage grow and at sizes that
// do not; each join is tried with its first, second, ... allocation failing
// until one gets through.
TEST(AllocationFailure, AReaderTheRegistryCouldNotTakeIsNeverReachable) {
    DoubleBench bench;
    bench.install();
    bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
    api::ReaderRegistry registry;
    int failAt = 0;
    // Counting starts with the registry's own work, after the reader is made.
    registry.SetReaderMaker([&failAt](const std::string& port, const std::string& param,
                                      std::unique_ptr<reader::Reader>& made) {
        const int32_t result = reader::CreateReader(port, param, made);
        FailNthAllocation(failAt);
        return result;
    });

    std::vector<uint64_t> registered;
    for (int joining = 0; joining < 9; ++joining) {
        const std::string port = "COM" + std::to_string(10 + joining);
        for (failAt = 1; failAt < kMostAllocations; ++failAt) {
            SCOPED_TRACE(port + ", allocation " + std::to_string(failAt) + " fails");
            uint64_t handle = 0;
            int32_t result = ResultOk;
            bool threw = false;
            try {
                result = registry.OpenReader(port, "9600", handle);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            const bool failed = AllocationFailed();
            FailNthAllocation(0);
            EXPECT_EQ(threw, failed);
            if (!threw) {
                ASSERT_EQ(result, ResultOk);
                registered.push_back(handle);
            }

            // A handle nobody has walks the whole list.
            EXPECT_EQ(registry.FindReader(0xDEAD), nullptr);
            for (uint64_t known : registered) EXPECT_NE(registry.FindReader(known), nullptr);
            EXPECT_EQ(registry.ReaderCount(), registered.size());
            if (!failed) break;
        }
    }
    EXPECT_EQ(registered.size(), 9u);
    registry.SetReaderMaker({});
    DoubleBench::uninstall();
}

TEST(AllocationFailure, AnErrorTextThatCannotBeMadeIsEmptyAndNothingIsThrown) {
    char buffer[ZT_ERROR_TEXT_SIZE];
    for (int failAt = 1; failAt < kMostAllocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::memset(buffer, 0x7E, sizeof buffer);
        bool threw = false;
        FailNthAllocation(failAt);
        try {
            getErrDescription(ErrCommMode, 0, buffer);
        } catch (...) {
            threw = true;
        }
        const bool failed = AllocationFailed();
        FailNthAllocation(0);
        EXPECT_FALSE(threw);
        if (!failed) {
            EXPECT_EQ(std::strlen(buffer), 37u);  // the text of ErrCommMode fills its width
            break;
        }
        EXPECT_EQ(buffer[0], '\0');
    }
}

}  // namespace
}  // namespace zt::test
