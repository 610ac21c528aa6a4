// The registry's life: it outlives an application's global objects, which
// may still use their readers after main has returned, and the library's
// unload closes the readers left open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/result_codes.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

// The shipped shared library, where the build names it.
#if defined(ZT_SHARED_LIBRARY_PATH)
#include <dirent.h>
#include <dlfcn.h>

#include "support/ztsim_process.h"
#endif

namespace zt::test {
namespace {

// An application's global object: made before main, so it is destroyed after
// everything made during main. Exits with 3 when a call answers wrongly; a
// read of freed memory is the sanitizer's to report.
class ReaderUsedAtExit {
public:
    ~ReaderUsedAtExit() {
        if (!device_) return;
        char text[ZT_REMARK_TEXT_SIZE];
        char description[ZT_ERROR_TEXT_SIZE];
        const bool answered = ztDevGetHardwareVer(handle_, text) > 0 && ztDevClose(handle_) == ResultOk &&
                              ztDevClose(handle_) == ErrDeviceNotConnected &&
                              ztDevGetRemark(handle_, text) == ResultOk;
        getErrDescription(ErrDeviceNotConnected, 0, description);
        if (!answered || std::strlen(description) != 18) std::_Exit(3);
    }
    void Keep(uint64_t handle, std::shared_ptr<sim::RpDevice> device) {
        handle_ = handle;
        device_ = std::move(device);
    }

private:
    uint64_t handle_ = 0;
    std::shared_ptr<sim::RpDevice> device_;
};

ReaderUsedAtExit usedAtExit;

TEST(RegistryLifetime, GlobalObjectsUseTheirReadersAfterMainReturns) {
    EXPECT_EXIT(
        {
            auto device = std::make_shared<sim::RpDevice>();
            sim::ScopedSimulatedPorts ports;
            ports.Add("COM41", device);
            uint64_t handle = 0;
            if (ztDevOpen("COM41", "115200", &handle) != ResultOk) std::_Exit(2);
            usedAtExit.Keep(handle, device);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(ZT_SHARED_LIBRARY_PATH)

std::size_t openDescriptors() {
    std::size_t count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (readdir(listing) != nullptr) ++count;
        closedir(listing);
    }
    return count;
}

template <class Function>
Function exported(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

// Loaded and unloaded again and again with a reader open each time: the
// unload closes the reader and gives back every descriptor the library
// opened, and the library really leaves the process.
TEST(RegistryLifetime, UnloadingTheLibraryClosesTheReadersLeftOpen) {
    ZtsimProcess sim;
    ASSERT_TRUE(sim.Start({"--device-version", "ZT-RP UNLOAD V1.00"})) << sim.Error();
    const std::size_t before = openDescriptors();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        void* library = dlopen(ZT_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto open = exported<int32_t (*)(const char*, const char*, uint64_t*)>(library, "ztDevOpen");
        const auto version = exported<int32_t (*)(uint64_t, char*)>(library, "ztDevGetHardwareVer");
        ASSERT_TRUE(open != nullptr && version != nullptr);

        uint64_t handle = 0;
        ASSERT_EQ(open(sim.Path().c_str(), "115200", &handle), ResultOk);
        char text[ZT_VERSION_TEXT_SIZE] = {};
        EXPECT_GT(version(handle, text), 0);
        EXPECT_STREQ(text, "ZT-RP UNLOAD V1.00");
        EXPECT_GT(openDescriptors(), before);

        ASSERT_EQ(dlclose(library), 0);
        void* stillThere = dlopen(ZT_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(stillThere, nullptr);
        if (stillThere != nullptr) dlclose(stillThere);
        EXPECT_EQ(openDescriptors(), before);
    }
}

#endif

}  // namespace
}  // namespace zt::test
