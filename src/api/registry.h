// The process-wide list of readers and their handles. Readers join it only
// through OpenReader and stay until the library unloads, open or closed, so a
// reader that FindReader returned stays valid after the lock is released.
// The one registry of the process is never destroyed: an application's
// global objects may still close their readers after main has returned.
//
// Lock order: the registry lock, then a reader's lock; never the other way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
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

    // When the library leaves the process: no look-up reaches the readers
    // any longer, and every reader no thread is using at the moment is
    // destroyed, which closes its transport. Waits for nothing: a reader in
    // use, or the whole list while an open is under way, is left as it is.
    void ReleaseAtUnload() noexcept;

private:
    // Readers only ever join, so lookups walk a list that OpenReader
    // publishes entry by entry, without taking the lock: commands on
    // different readers never queue behind each other's handle look-ups.
    struct Entry {
        std::unique_ptr<reader::Reader> reader;
        std::atomic<Entry*> next{nullptr};
    };

    void Append(std::unique_ptr<reader::Reader> reader);

    std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;  // owned, in the order added
    std::atomic<Entry*> first_{nullptr};
    std::string lastRemark_;
    ReaderMaker maker_;
};

// The one registry of the process.
ReaderRegistry& TheRegistry();

}  // namespace zt::api
