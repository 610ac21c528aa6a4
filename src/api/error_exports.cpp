// getErrDescription: the text of a result code, for the application.
#include <cstring>
#include <string>

#include "common/error_text.h"
#include "ztReader.h"

// Returns no result code, so a text that cannot be made (no memory for it)
// leaves the empty text rather than letting the failure cross the boundary.
extern "C" void getErrDescription(int32_t code, int32_t table, char* buffer) {
    if (buffer == nullptr) return;
    try {
        const std::string text = table == 0 ? zt::errorTextChinese(code) : zt::errorTextEnglish(code);
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    } catch (...) {
        buffer[0] = '\0';
    }
}
