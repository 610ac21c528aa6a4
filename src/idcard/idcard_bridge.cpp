#include "idcard/idcard_bridge.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string_view>

#include "common/result_codes.h"
#include "idcard/card_dates.h"
#include "platform/file_copy.h"
#include "platform/text.h"

namespace zt::idcard {
namespace {

constexpr std::u16string_view kPhotoFileName = u"image.bmp";

struct FieldQuery {
    Query query;
    std::u16string (*text)(const PersonRecord& record);
};

constexpr FieldQuery kFieldQueries[] = {
    {Query::Name, [](const PersonRecord& r) { return FieldText(r, kNameField); }},
    {Query::Sex, [](const PersonRecord& r) { return FieldText(r, kSexField); }},
    {Query::Nation, [](const PersonRecord& r) { return FieldText(r, kNationField); }},
    {Query::Birth, BirthText},
    {Query::Address, [](const PersonRecord& r) { return FieldText(r, kAddressField); }},
    {Query::Number, [](const PersonRecord& r) { return FieldText(r, kNumberField); }},
    {Query::Department, [](const PersonRecord& r) { return FieldText(r, kDepartmentField); }},
    {Query::ExpireDay, ValidityText},
};

const FieldQuery* fieldQuery(Query query) {
    for (const FieldQuery& field : kFieldQueries)
        if (field.query == query) return &field;
    return nullptr;
}

}  // namespace

CardSystem SystemCardSystem() {
    return {[] { return platform::LoadSharedLibrary(kCardLibraryName); }, platform::MakePrivateDirectory};
}

IdCardBridge::IdCardBridge(CardSystem system) : system_(std::move(system)) {}

template <class Function>
Function IdCardBridge::entryPoint(const char* name) const {
    if (!library_) return nullptr;
    return reinterpret_cast<Function>(library_->Symbol(name));
}

int32_t IdCardBridge::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!library_) library_ = system_.loadLibrary();
    const auto open = entryPoint<OpenCardReaderFunction>(kOpenCardReaderName);
    if (open == nullptr) return kLibraryMissing;
    return open(kOpenPort, kOpenMode, kOpenBaud);
}

int32_t IdCardBridge::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    dataValid_ = false;
    photoDirectory_.reset();
    const auto close = entryPoint<CloseCardReaderFunction>(kCloseCardReaderName);
    if (close == nullptr) return kLibraryMissing;
    return close();
}

// The library writes into a copy of the record and a new directory: a read
// that fails halfway leaves the earlier data and its photo as they were.
int32_t IdCardBridge::Read() {
    std::lock_guard<std::mutex> guard(lock_);
    std::unique_ptr<platform::PrivateDirectory> directory = system_.photoDirectory();
    if (!directory) return ErrParameter;
    const std::u16string photoPath = directory->Path() + std::u16string(kPhotoFileName);
    // A cut path would have the photo written somewhere else.
    if (photoPath.size() >= kPhotoPathUnits) return ErrBufferOverflow;
    const auto read = entryPoint<GetPersonMsgFunction>(kGetPersonMsgName);
    if (read == nullptr) return kLibraryMissing;
    PersonRecord record = record_;
    const int32_t result = read(record.data(), photoPath.c_str());
    if (result == 0) {
        record_ = record;
        photoDirectory_ = std::move(directory);
        photoPath_ = photoPath;
        dataValid_ = true;
    }
    return result;
}

const char* IdCardBridge::keep(Query query, std::u16string_view text) {
    const std::string narrow = platform::Utf16ToAnsi(text);
    if (narrow.size() >= QueryTextSize(query)) return nullptr;
    char* kept = texts_[static_cast<std::size_t>(query)].data();
    std::memcpy(kept, narrow.data(), narrow.size());
    kept[narrow.size()] = '\0';
    return kept;
}

const char* IdCardBridge::Text(Query query) {
    std::lock_guard<std::mutex> guard(lock_);
    const FieldQuery* field = fieldQuery(query);
    if (!dataValid_ || field == nullptr) return nullptr;
    return keep(query, field->text(record_));
}

const char* IdCardBridge::ErrorText() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dataValid_) return nullptr;
    const auto getText = entryPoint<GetErrorTextFunction>(kGetErrorTextName);
    if (getText == nullptr) return nullptr;
    // One unit more than the library is told of: its text ends there even
    // when the library fills the whole buffer.
    std::array<char16_t, kErrorTextUnits + 1> buffer{};
    getText(buffer.data(), kErrorTextUnits);
    return keep(Query::ErrorText, std::u16string_view(buffer.data()));
}

int32_t IdCardBridge::CopyPhoto(const char* target) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dataValid_) return 0;
    return platform::CopyFileReplacing(photoPath_, target) ? 1 : 0;
}

int32_t IdCardBridge::ClearData() {
    std::lock_guard<std::mutex> guard(lock_);
    dataValid_ = false;
    for (auto& text : texts_) text[0] = '\0';
    record_.fill(0);
    photoDirectory_.reset();
    return 0;
}

// Nothing of the bridge may outlive the library's code: the photo, its path
// and the outside library go too.
void IdCardBridge::ReleaseAtUnload() noexcept {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return;
    dataValid_ = false;
    photoDirectory_.reset();
    std::u16string().swap(photoPath_);
    // The outside library stays loaded until the process ends: unloading a
    // library from inside the loader's unload of this one is not safe on
    // Windows.
    if (library_) library_->StayLoaded();
    library_.reset();
}

namespace {

std::atomic<IdCardBridge*> madeBridge{nullptr};

}  // namespace

// Made at first use in storage without a destructor, as the registry: the
// library's unload releases what it holds instead.
IdCardBridge& TheIdCardBridge() {
    alignas(IdCardBridge) static unsigned char storage[sizeof(IdCardBridge)];
    static IdCardBridge* const bridge = [] {
        IdCardBridge* made = new (storage) IdCardBridge(SystemCardSystem());
        madeBridge.store(made);
        return made;
    }();
    return *bridge;
}

void ReleaseIdCardBridgeAtUnload() noexcept {
    if (IdCardBridge* bridge = madeBridge.load()) bridge->ReleaseAtUnload();
}

}  // namespace zt::idcard
