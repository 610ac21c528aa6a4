/*
 * Converts text between encodings by pushing its raw bytes through iconv. Each public function
 * opens a Converter for its own call, so calls share no descriptor, and the shared loop in convert
 * does the work. The two narrowing functions go through toAnsi and always give a string, with "?"
 * where a unit cannot be carried over. The two UTF-8/UTF-16 functions give nullopt at the first
 * input that cannot be converted.
 */
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/posix/utf_text.h"
#include "platform/text.h"

namespace zt::platform {
namespace {

constexpr char kAnsiCodePage[] = "GBK";
constexpr char kWideEncoding[] = "WCHAR_T";
// The name carries the byte order, so iconv neither writes nor expects a byte order mark.
constexpr char kUtf16Encoding[] = "UTF-16LE";
constexpr char kUtf8Encoding[] = "UTF-8";
constexpr char kMissingCharacter = '?';

static_assert(std::endian::native == std::endian::little, "char16_t units are handed to iconv as UTF-16LE");

// Owns one iconv descriptor; a copy would close it a second time. Check valid() before get(),
// since iconv_open marks failure with -1, not null.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

enum class Unconvertible { Replace, Fail };

// Converts `size` bytes of units of `unitSize` bytes each. Replace: a unit
// the target lacks (or a lone surrogate) becomes "?", as Windows writes its
// default character; Fail: nullopt.
std::optional<std::string> convert(Converter& converter, const char* data, std::size_t size, std::size_t unitSize,
                                   Unconvertible unconvertible) {
    std::string converted;
    char buffer[256];
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    // Each pass refills the buffer from where iconv stopped: 200 Chinese characters make 400 GBK
    // bytes, taken as 256 and then 144. Empty input skips the loop and gives an empty string.
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t done = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        // Comes before the error check, because iconv may have converted text ahead of the unit it
        // stopped at.
        converted.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (unconvertible == Unconvertible::Fail) return std::nullopt;
        converted.push_back(kMissingCharacter);
        // Capped at what is left, as inLeft is unsigned and would wrap round.
        const std::size_t skip = inLeft < unitSize ? inLeft : unitSize;
        in += skip;
        inLeft -= skip;
    }
    return converted;
}

template <class Unit>
std::string toAnsi(std::basic_string_view<Unit> text, const char* encoding) {
    Converter converter(kAnsiCodePage, encoding);
    if (!converter.valid()) {
        // Without the code page only ASCII can be carried over faithfully.
        std::string narrow;
        for (Unit c : text)
            narrow.push_back(static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : kMissingCharacter);
        return narrow;
    }
    // Replace never yields nullopt, so the result can be dereferenced unchecked.
    return *convert(converter, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Unit), sizeof(Unit),
                    Unconvertible::Replace);
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) { return toAnsi(std::wstring_view(text), kWideEncoding); }

std::string Utf16ToAnsi(std::u16string_view text) { return toAnsi(text, kUtf16Encoding); }

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    Converter converter(kUtf16Encoding, kUtf8Encoding);
    if (!converter.valid()) return std::nullopt;
    const std::optional<std::string> bytes = convert(converter, text.data(), text.size(), 1, Unconvertible::Fail);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes->size() / 2, u'\0');
    // Copied bytewise into units: UTF-8 C3 A9 arrives as E9 00 and becomes the single unit 0x00E9.
    std::memcpy(units.data(), bytes->data(), bytes->size());
    return units;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
    Converter converter(kUtf8Encoding, kUtf16Encoding);
    if (!converter.valid()) return std::nullopt;
    return convert(converter, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t),
                   sizeof(char16_t), Unconvertible::Fail);
}

}  // namespace zt::platform
