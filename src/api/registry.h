// The process-wide list of readers and their handles. Readers join it only
// through OpenReader and stay until the library unloads, open or closed, so a
// reader that FindReader returned stays valid after the lock is released.
//
// Lock order: the registry lock, then a reader's lock; never the other way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "reader/reader.h"

namespace zt::api {

// The first ten bytes of the remark of every reader of the RP family.
inline constexpr char kExpectedRemark[] = "ZTREADERRP";
inline constexpr std::size_t kExpectedRemarkLength = sizeof(kExpectedRemark) - 1;

class ReaderRegistry {
public:
    // Makes and opens a new reader; CreateReader unless a test installs another.
    using ReaderMaker =
        std::function<int32_t(const std::string& port, const std::string& param, std::unique_ptr<reader::Reader>& out)>;

    ReaderRegistry();
    ~ReaderRegistry();

    ReaderRegistry(const ReaderRegistry&) = delete;
    ReaderRegistry& operator=(const ReaderRegistry&) = delete;

    // Reopens the reader registered under exactly these two texts, or makes a
    // new one and registers it when it opened. On ResultOk `handle` is the
    // handle of its transport; otherwise all ones.
    int32_t OpenReader(const std::string& port, const std::string& param, uint64_t& handle);

    // The first reader whose transport handle equals `handle`, or null.
    // All ones (the handle of every closed reader) matches none.
    reader::Reader* FindReader(uint64_t handle);

    std::string LastRemark();
    void SetLastRemark(const std::string& remark);
    void ClearLastRemark();

    std::size_t ReaderCount();

    // Test seam: an empty maker restores CreateReader.
    void SetReaderMaker(ReaderMaker maker);

private:
    // Lookups share it, so readers on different threads do not queue behind
    // each other; opening takes it alone.
    std::shared_mutex lock_;
    std::vector<std::unique_ptr<reader::Reader>> readers_;
    std::string lastRemark_;
    ReaderMaker maker_;
};

// The one registry of the process.
ReaderRegistry& TheRegistry();

}  // namespace zt::api
