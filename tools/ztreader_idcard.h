// ztreader idcard: a resident identity card read through the outside library
// cardapi3 (or its stand-in): open, read, every field, the photo copied to
// the path given, clear, close. Texts arrive in GBK and are shown as UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ztReader.h"
#include "ztreader_session.h"
#include "ztreader_text.h"

namespace ztreader {

int usage();

constexpr int32_t kIdCardLibraryMissing = 30;

struct IdCardQuery {
    const char* call;
    const char* (*get)();
};

constexpr IdCardQuery kIdCardQueries[] = {
    {"ztIDCardQueryName", ztIDCardQueryName},
    {"ztIDCardQuerySex", ztIDCardQuerySex},
    {"ztIDCardQueryNation", ztIDCardQueryNation},
    {"ztIDCardQueryBirth", ztIDCardQueryBirth},
    {"ztIDCardQueryAddress", ztIDCardQueryAddress},
    {"ztIDCardQueryNumber", ztIDCardQueryNumber},
    {"ztIDCardQueryDepartment", ztIDCardQueryDepartment},
    {"ztIDCardQueryExpireDay", ztIDCardQueryExpireDay},
};

// Open, close and read answer the outside library's own values, which its
// error text explains; negative ones are the bridge's own result codes.
inline std::string idCardResultText(int32_t result) {
    if (result == 0) return "done";
    if (result == kIdCardLibraryMissing) return "cardapi3 or its function not found";
    if (result < 0) return codeText(result);
    const char* text = ztIDCardGetErrorText();
    return text == nullptr ? std::string() : "cardapi3: " + gbkToUtf8(text);
}

inline bool reportIdCardCall(const char* call, int32_t result) {
    printResultLine(call, result, idCardResultText(result));
    return result == 0;
}

// Prints every field; answers whether each of them came.
inline bool showIdCardFields() {
    bool all = true;
    for (const IdCardQuery& query : kIdCardQueries) {
        const char* text = query.get();
        if (text == nullptr) {
            printResultLine(query.call, 0, "null");
            all = false;
            continue;
        }
        printResultLine(query.call, static_cast<int32_t>(std::strlen(text)), "\"" + gbkToUtf8(text) + "\"");
    }
    return all;
}

// idcard PHOTOPATH
inline int runIdCard(const Options&, Args args) {
    if (args.size() != 1) return usage();
    const char* photoPath = args[0];
    if (!reportIdCardCall("ztIDCardOpen", ztIDCardOpen())) return kExitLibraryError;
    bool ok = reportIdCardCall("ztIDCardRead", ztIDCardRead());
    if (ok) {
        ok = showIdCardFields();
        const int32_t copied = ztIDCardQueryPhotoFile(photoPath);
        printResultLine("ztIDCardQueryPhotoFile(\"" + std::string(photoPath) + "\")", copied,
                        copied != 0 ? "photo copied" : "photo not copied");
        ok = ok && copied != 0;
        reportIdCardCall("ztIDCardClearData", ztIDCardClearData());
    }
    ok = reportIdCardCall("ztIDCardClose", ztIDCardClose()) && ok;
    return ok ? kExitOk : kExitLibraryError;
}

}  // namespace ztreader
