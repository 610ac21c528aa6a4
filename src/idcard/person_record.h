// The person record that the identity-card library fills: 344 bytes of
// UTF-16LE units at fixed offsets. Every read stays inside its field, so a
// text that fills its field without a zero unit ends at the field's end and
// never runs into the next field or past the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zt::idcard {

inline constexpr std::size_t kPersonRecordBytes = 344;
using PersonRecord = std::array<uint8_t, kPersonRecordBytes>;

struct RecordField {
    std::size_t offset;  // bytes from the record's start
    std::size_t bytes;
    constexpr std::size_t Units() const { return bytes / 2; }
};

inline constexpr RecordField kNameField{0, 32};
inline constexpr RecordField kSexField{32, 4};
inline constexpr RecordField kNationField{36, 20};
inline constexpr RecordField kBirthField{56, 20};
inline constexpr RecordField kAddressField{76, 72};
inline constexpr RecordField kNumberField{148, 40};
inline constexpr RecordField kDepartmentField{188, 32};
inline constexpr RecordField kValidityStartField{220, 20};
inline constexpr RecordField kValidityEndField{240, 20};

// The units at the field's start up to the first zero unit, at most the
// field's own.
std::u16string FieldText(const PersonRecord& record, RecordField field);

// A date field: year, month and day, each up to its first zero unit.
struct DateParts {
    std::u16string year;
    std::u16string month;
    std::u16string day;
};
DateParts FieldDate(const PersonRecord& record, RecordField field);

}  // namespace zt::idcard
