// UTF-8 and UTF-16, converted by hand: the stand-in shares no code with the
// library it stands in front of.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cardapi3 {

// Nullopt for bytes that are not UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace cardapi3
