#include "idcard/card_dates.h"

#include <string_view>

namespace zt::idcard {
namespace {

// A validity date that holds this (with a zero unit after it) has no end.
constexpr std::u16string_view kLongTerm = u"长期";
constexpr std::size_t kFullDateUnits = 10;  // "2010.03.15"

std::u16string validityPart(const PersonRecord& record, RecordField field) {
    const RecordField leading{field.offset, 2 * (kLongTerm.size() + 1)};
    if (FieldText(record, leading) == kLongTerm) return std::u16string(kLongTerm);
    const DateParts date = FieldDate(record, field);
    return date.year + u"." + date.month + u"." + date.day;
}

}  // namespace

std::u16string BirthText(const PersonRecord& record) {
    const DateParts date = FieldDate(record, kBirthField);
    return date.year + u"年" + date.month + u"月" + date.day + u"日";
}

// A start shorter than a full date ends the text: the separator and the end
// follow only a full date.
std::u16string ValidityText(const PersonRecord& record) {
    const std::u16string start = validityPart(record, kValidityStartField);
    if (start.size() != kFullDateUnits) return start;
    return start + u"-" + validityPart(record, kValidityEndField);
}

}  // namespace zt::idcard
