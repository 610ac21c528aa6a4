// The identity-card bridge: one process-wide state around the outside
// "cardapi3" library. It opens and closes the library's reader, has it fill
// the person record and write the photo into the temporary directory, and
// hands out the record's fields as texts of the ANSI code page.
//
// The photo goes into a private directory (platform::MakePrivateDirectory),
// one for each read: a read that fails leaves the earlier photo as it was.
// Where the system removes that directory, the photo is gone once the data
// is cleared, the reader closed or the library unloaded; the copy made for
// the application is the application's.
//
// One lock guards the whole state, the calls into the outside library
// included, so any thread may call. A returned text lives in a buffer of its
// own query that lasts as long as the bridge: the pointer stays usable, and
// its text stays what it was until the same query runs again or the data is
// cleared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "idcard/card_library.h"
#include "idcard/person_record.h"
#include "platform/shared_library.h"
#include "platform/temp_directory.h"

namespace zt::idcard {

// The answer of Open, Close and Read when the library or the entry point is missing.
inline constexpr int32_t kLibraryMissing = 30;

// The photo's path, zero unit included, must fit this many units.
inline constexpr std::size_t kPhotoPathUnits = 260;

enum class Query { Name, Sex, Nation, Birth, Address, Number, Department, ExpireDay, ErrorText };
inline constexpr std::size_t kQueryCount = 9;

// The longest text of each query in UTF-16 units.
constexpr std::size_t QueryUnits(Query query) {
    constexpr std::array<std::size_t, kQueryCount> kUnits = {
        kNameField.Units(),
        kSexField.Units(),
        kNationField.Units(),
        11,  // 1990年01月02日
        kAddressField.Units(),
        kNumberField.Units(),
        kDepartmentField.Units(),
        21,  // 2010.03.15-2030.03.15
        kErrorTextUnits,
    };
    return kUnits[static_cast<std::size_t>(query)];
}

// Bytes of a query's text with its zero: three a unit, the most any ANSI
// code page takes for a UTF-16 unit (UTF-8; GBK takes two).
constexpr std::size_t QueryTextSize(Query query) { return 3 * QueryUnits(query) + 1; }

constexpr std::size_t LargestQueryTextSize() {
    std::size_t largest = 0;
    for (std::size_t i = 0; i < kQueryCount; ++i) {
        const std::size_t size = QueryTextSize(static_cast<Query>(i));
        if (size > largest) largest = size;
    }
    return largest;
}

// What the bridge asks of the system; tests put their own in.
struct CardSystem {
    std::function<std::unique_ptr<platform::SharedLibrary>()> loadLibrary;
    std::function<std::unique_ptr<platform::PrivateDirectory>()> photoDirectory;
};

// The system's loader (the library "cardapi3") and private directories.
CardSystem SystemCardSystem();

class IdCardBridge {
public:
    explicit IdCardBridge(CardSystem system);
    IdCardBridge(const IdCardBridge&) = delete;
    IdCardBridge& operator=(const IdCardBridge&) = delete;

    // Loads the library on first use (a failed load is tried again next time).
    int32_t Open();
    int32_t Close();
    // Never loads the library. Earlier data stays as it was unless the library answers 0.
    int32_t Read();

    // Null without data from a successful read, or when the text does not
    // fit its size.
    const char* Text(Query query);
    // The library's error text; null without data or without the library.
    const char* ErrorText();
    // 1 when the photo was copied to `target`, 0 without data or when the copy failed.
    int32_t CopyPhoto(const char* target);
    int32_t ClearData();
    // The library unloads: removes the photo and forgets the data, unless a
    // call is under way.
    void ReleaseAtUnload() noexcept;

private:
    template <class Function>
    Function entryPoint(const char* name) const;
    const char* keep(Query query, std::u16string_view text);

    CardSystem system_;
    std::mutex lock_;
    std::unique_ptr<platform::SharedLibrary> library_;
    std::unique_ptr<platform::PrivateDirectory> photoDirectory_;  // of the valid data's photo
    std::u16string photoPath_;
    PersonRecord record_{};
    bool dataValid_ = false;
    std::array<std::array<char, LargestQueryTextSize()>, kQueryCount> texts_{};
};

// The process-wide bridge of the exports; the outside library, once loaded,
// stays loaded.
IdCardBridge& TheIdCardBridge();

// For the library's unload: the process-wide bridge, if one was made,
// removes its photo. Never waits.
void ReleaseIdCardBridgeAtUnload() noexcept;

}  // namespace zt::idcard
