#include "api/registry.h"

#include <new>

#include "idcard/idcard_bridge.h"
#include "platform/library_unload.h"
#include "reader/create_reader.h"
#include "reader/reader_impl.h"
#include "readerimpl/frame_trace.h"

namespace zt::api {
namespace {

bool namedBy(const reader::Reader& candidate, const std::string& port, const std::string& param) {
    const reader::ReaderImpl& impl = candidate.Impl();
    return impl.Port() == port && impl.Param() == param;
}

}  // namespace

ReaderRegistry::ReaderRegistry() : maker_(reader::CreateReader) {}

// Destroying the readers closes their transports.
ReaderRegistry::~ReaderRegistry() = default;

int32_t ReaderRegistry::OpenReader(const std::string& port, const std::string& param, uint64_t& handle) {
    reader::readerimpl::FrameTrace::StartOnce();
    std::lock_guard<std::mutex> guard(lock_);
    handle = reader::readerimpl::kInvalidHandle;
    for (const auto& entry : entries_) {
        reader::Reader& known = *entry->reader;
        if (!namedBy(known, port, param)) continue;
        const int32_t result = known.Open();
        if (result == ResultOk) handle = known.Impl().Handle();
        return result;
    }
    std::unique_ptr<reader::Reader> created;
    const int32_t result = maker_(port, param, created);
    if (result != ResultOk) return result;
    if (!created) return ErrDeviceNotConnected;
    handle = created->Impl().Handle();
    Append(std::move(created));
    return ResultOk;
}

// Under the lock. The entry is complete, and owned by the list, before it
// becomes reachable: whatever fails to allocate fails before that.
void ReaderRegistry::Append(std::unique_ptr<reader::Reader> reader) {
    entries_.reserve(entries_.size() + 1);
    auto entry = std::make_unique<Entry>();
    entry->reader = std::move(reader);
    Entry* published = entry.get();
    std::atomic<Entry*>& link = entries_.empty() ? first_ : entries_.back()->next;
    entries_.push_back(std::move(entry));
    link.store(published, std::memory_order_release);
}

// All ones is what every closed reader reports; matching it would hand a
// caller that passes an invalid handle some closed reader, which its next
// command would silently reopen.
ReaderRegistry::Entry* ReaderRegistry::Find(uint64_t handle) {
    if (handle == reader::readerimpl::kInvalidHandle) return nullptr;
    for (Entry* entry = first_.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next.load(std::memory_order_acquire)) {
        if (entry->reader->Impl().Handle() == handle) return entry;
    }
    return nullptr;
}

reader::Reader* ReaderRegistry::FindReader(uint64_t handle) {
    Entry* found = Find(handle);
    return found != nullptr ? found->reader.get() : nullptr;
}

// The hold and the unload's release meet on the one counter, so exactly one
// of them sees the other: either the unload finds the reader held and leaves
// it, or the hold finds it released and is given up again.
ReaderRegistry::ReaderUse ReaderRegistry::UseReader(uint64_t handle) {
    Entry* found = Find(handle);
    if (found == nullptr) return ReaderUse();
    if ((found->holds.fetch_add(1, std::memory_order_acq_rel) & kReleased) != 0) {
        LetGo(found);
        return ReaderUse();
    }
    return ReaderUse(found);
}

void ReaderRegistry::LetGo(Entry* entry) noexcept {
    if (entry->holds.fetch_sub(1, std::memory_order_acq_rel) == (kReleased | 1)) delete entry;
}

ReaderRegistry::ReaderUse::~ReaderUse() {
    if (entry_ != nullptr) LetGo(entry_);
}

reader::Reader& ReaderRegistry::ReaderUse::operator*() const { return *entry_->reader; }

std::string ReaderRegistry::LastRemark() {
    std::lock_guard<std::mutex> guard(lock_);
    return lastRemark_;
}

void ReaderRegistry::SetLastRemark(const std::string& remark) {
    std::lock_guard<std::mutex> guard(lock_);
    lastRemark_ = remark;
}

void ReaderRegistry::ClearLastRemark() {
    std::lock_guard<std::mutex> guard(lock_);
    lastRemark_.clear();
}

std::size_t ReaderRegistry::ReaderCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

void ReaderRegistry::SetReaderMaker(ReaderMaker maker) {
    std::lock_guard<std::mutex> guard(lock_);
    maker_ = maker ? std::move(maker) : ReaderMaker(reader::CreateReader);
}

void ReaderRegistry::ReleaseAtUnload() noexcept {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return;
    first_.store(nullptr, std::memory_order_release);
    for (std::unique_ptr<Entry>& owned : entries_) {
        Entry* entry = owned.release();
        // A held entry now belongs to the calls holding it.
        if (entry->holds.fetch_or(kReleased, std::memory_order_acq_rel) == 0) delete entry;
    }
    std::vector<std::unique_ptr<Entry>>().swap(entries_);
    std::string().swap(lastRemark_);
}

// Made at first use in storage without a destructor: the statics of the
// library and of the application are destroyed at exit in an order nobody
// controls, and the registry must outlive every caller. The library's unload
// releases the readers instead.
ReaderRegistry& TheRegistry() {
    alignas(ReaderRegistry) static unsigned char storage[sizeof(ReaderRegistry)];
    static ReaderRegistry* const registry = [] {
        ReaderRegistry* made = new (storage) ReaderRegistry();
        platform::SetUnloadHandler([]() noexcept {
            TheRegistry().ReleaseAtUnload();
            idcard::ReleaseIdCardBridgeAtUnload();
        });
        return made;
    }();
    return *registry;
}

}  // namespace zt::api
