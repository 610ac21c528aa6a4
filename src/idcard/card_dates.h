// The dates of the person record as texts for the application.
#pragma once

#include <string>

#include "idcard/person_record.h"

namespace zt::idcard {

// "1990年01月02日".
std::u16string BirthText(const PersonRecord& record);

// "2010.03.15-2030.03.15", "2010.03.15-长期" for a period without end, and
// the start alone when it is not a ten-character date ("长期" included).
std::u16string ValidityText(const PersonRecord& record);

}  // namespace zt::idcard
