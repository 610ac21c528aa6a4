// The terminal side of ztreader on POSIX systems: GBK through iconv.
#include <iconv.h>

#include <cstdlib>

#include <cstdio>
#include <string>

#include "../ztreader_text.h"

namespace ztreader {

std::string gbkToUtf8(const std::string& gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return gbk;
    std::string input = gbk;
    std::string output(input.size() * 2 + 4, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1)) return "(not GBK)";
    output.resize(output.size() - outLeft);
    return output;
}

// Terminals here take UTF-8 as they are.
void prepareConsole() {}

bool setTraceFile(const char* path) { return ::setenv("ZTREADER_TRACE", path, 1) == 0; }

void silenceStandardOutput() { std::freopen("/dev/null", "w", stdout); }

}  // namespace ztreader
