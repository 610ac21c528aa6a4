#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "platform/text.h"

namespace zt::platform {
namespace {

constexpr char kAnsiCodePage[] = "GBK";
constexpr char kWideEncoding[] = "WCHAR_T";
constexpr char kMissingCharacter = '?';

class Converter {
public:
    Converter() : cd_(iconv_open(kAnsiCodePage, kWideEncoding)) {}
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

}  // namespace

std::string WideToAnsi(const std::wstring& text) {
    Converter converter;
    if (!converter.valid()) {
        // Without the code page only ASCII can be carried over faithfully.
        std::string narrow;
        for (wchar_t c : text) narrow.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : kMissingCharacter);
        return narrow;
    }
    std::string narrow;
    // Two bytes a character is the most GBK needs.
    char buffer[256];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(wchar_t);
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t done = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        narrow.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // A character outside the code page (or a lone surrogate): "?" in
        // its place, as Windows writes its default character.
        narrow.push_back(kMissingCharacter);
        const std::size_t skip = inLeft < sizeof(wchar_t) ? inLeft : sizeof(wchar_t);
        in += skip;
        inLeft -= skip;
    }
    return narrow;
}

}  // namespace zt::platform
