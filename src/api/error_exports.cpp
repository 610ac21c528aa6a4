// getErrDescription: the text of a result code, for the application.
#include <cstring>
#include <string>

#include "common/error_text.h"
#include "ztReader.h"

extern "C" void getErrDescription(int32_t code, int32_t table, char* buffer) {
    if (buffer == nullptr) return;
    const std::string text = table == 0 ? zt::errorTextChinese(code) : zt::errorTextEnglish(code);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}
