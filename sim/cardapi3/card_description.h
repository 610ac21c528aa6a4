// The card the stand-in serves, as a small UTF-8 text file describes it:
// "key = value" lines, "#" comment lines, blank lines. Record texts: name,
// sex, nation, birth, address, number, department, start, end (dates as
// YYYYMMDD, a start or end of 长期 for a period without end). "photo" names
// the file copied to the photo path (relative to the description's folder);
// "open", "read" and "close" what those calls answer (default 0); "error"
// the text GetErrorTextW gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cardapi3 {

struct CardDescription {
    std::map<std::string, std::u16string> texts;  // record texts by key
    std::string photo;                            // UTF-8 path; empty: no photo
    int32_t openResult = 0;
    int32_t readResult = 0;
    int32_t closeResult = 0;
    std::u16string errorText;
};

struct LoadedDescription {
    std::optional<CardDescription> card;
    std::u16string problem;  // why there is no card, short enough for an error text
};

// The variable that names the description file.
inline constexpr char kDescriptionVariable[] = "CARDAPI3_CARD";

// Reads the file the variable names, anew at each call.
LoadedDescription LoadDescription();

}  // namespace cardapi3
