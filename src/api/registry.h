// The process-wide list of readers and their handles. Readers join it only
// through OpenReader and stay until the library unloads, open or closed. A
// call holds its reader through a ReaderUse for as long as it runs, so that
// the unload never destroys a reader under an operation that released the
// reader lock between two of its commands.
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

#include "common/cache_line.h"
#include "reader/reader.h"

namespace zt::api {

// The first ten bytes of the remark of every reader of the RP family.
inline constexpr char kExpectedRemark[] = "ZTREADERRP";
inline constexpr std::size_t kExpectedRemarkLength = sizeof(kExpectedRemark) - 1;

class ReaderRegistry {
    struct Entry;

public:
    // One call's hold on its reader; empty when the handle named none.
    class ReaderUse {
    public:
        ReaderUse() = default;
        ReaderUse(ReaderUse&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
        ReaderUse& operator=(ReaderUse&&) = delete;
        ~ReaderUse();

        explicit operator bool() const { return entry_ != nullptr; }
        reader::Reader& operator*() const;
        reader::Reader* operator->() const { return &**this; }

    private:
        friend class ReaderRegistry;
        explicit ReaderUse(Entry* entry) : entry_(entry) {}
        Entry* entry_ = nullptr;
    };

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

    // The first reader whose transport handle equals `handle`, held until
    // the ReaderUse goes; empty when none has it. All ones (the handle of
    // every closed reader) matches none. Every export looks its reader up
    // through this.
    ReaderUse UseReader(uint64_t handle);

    // The same look-up without a hold, for callers that never run while the
    // library unloads (tests, benchmarks, tools).
    reader::Reader* FindReader(uint64_t handle);

    std::string LastRemark();
    void SetLastRemark(const std::string& remark);
    void ClearLastRemark();

    std::size_t ReaderCount();

    // Test seam: an empty maker restores CreateReader.
    void SetReaderMaker(ReaderMaker maker);

    // When the library leaves the process: no look-up reaches the readers
    // any longer, and every reader no call holds is destroyed, which closes
    // its transport. Waits for nothing: a held reader is destroyed by the
    // last of its calls when it lets go, and the whole list is left as it is
    // while an open is under way.
    void ReleaseAtUnload() noexcept;

private:
    // Marks the hold count of an entry the unload has let go of; whoever
    // takes the count to exactly this destroys the entry.
    static constexpr uint32_t kReleased = 0x80000000u;

    // Readers only ever join, so lookups walk a list that OpenReader
    // publishes entry by entry, without taking the lock: commands on
    // different readers never queue behind each other's handle look-ups.
    // The hold count (the calls holding the reader) has a cache line of its
    // own: calls on different readers write no line they share, and the
    // list's links are only read.
    struct Entry {
        std::unique_ptr<reader::Reader> reader;
        std::atomic<Entry*> next{nullptr};
        alignas(kCacheLineSize) std::atomic<uint32_t> holds{0};
    };

    Entry* Find(uint64_t handle);
    void Append(std::unique_ptr<reader::Reader> reader);
    static void LetGo(Entry* entry) noexcept;

    std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;  // owned, in the order added
    // Read by every look-up: on a line of its own, away from the lock and
    // the remark that opens write.
    alignas(kCacheLineSize) std::atomic<Entry*> first_{nullptr};
    alignas(kCacheLineSize) std::string lastRemark_;
    ReaderMaker maker_;
};

// The one registry of the process.
ReaderRegistry& TheRegistry();

}  // namespace zt::api
