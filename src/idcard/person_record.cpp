/*
 * Decodes record fields into UTF-16 text; a date is split into three sub-fields, each read with
 * the same bounded loop as a plain field.
 */
#include "idcard/person_record.h"

namespace zt::idcard {
namespace {

// Where the parts of a date field lie, in bytes from the field's start.
inline constexpr RecordField kYearPart{0, 8};
inline constexpr RecordField kMonthPart{8, 4};
inline constexpr RecordField kDayPart{12, 4};

char16_t unitAt(const PersonRecord& record, std::size_t offset) {
    // Low byte first, whatever the host's byte order: 0x74 0x5E gives 0x5E74.
    return static_cast<char16_t>(record[offset] | record[offset + 1] << 8);
}

// Keeps the part's length, not the field's: the birth month is 4 bytes at 56 + 8 = 64.
RecordField within(RecordField field, RecordField part) { return {field.offset + part.offset, part.bytes}; }

}  // namespace

std::u16string FieldText(const PersonRecord& record, RecordField field) {
    std::u16string text;
    for (std::size_t i = 0; i < field.Units(); ++i) {
        const char16_t unit = unitAt(record, field.offset + 2 * i);
        if (unit == u'\0') break;
        text.push_back(unit);
    }
    return text;
}

DateParts FieldDate(const PersonRecord& record, RecordField field) {
    return {FieldText(record, within(field, kYearPart)), FieldText(record, within(field, kMonthPart)),
            FieldText(record, within(field, kDayPart))};
}

}  // namespace zt::idcard
