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

constexpr int32_t kIdCardLibraryMissing = 30;

struct IdCardQuery {
    const char* call;
    const char* (*get)();
    const char* finding;  // its key in the JSON object
};

constexpr IdCardQuery kIdCardQueries[] = {
    {"ztIDCardQueryName", ztIDCardQueryName, "name"},
    {"ztIDCardQuerySex", ztIDCardQuerySex, "sex"},
    {"ztIDCardQueryNation", ztIDCardQueryNation, "nation"},
    {"ztIDCardQueryBirth", ztIDCardQueryBirth, "birth"},
    {"ztIDCardQueryAddress", ztIDCardQueryAddress, "address"},
    {"ztIDCardQueryNumber", ztIDCardQueryNumber, "number"},
    {"ztIDCardQueryDepartment", ztIDCardQueryDepartment, "department"},
    {"ztIDCardQueryExpireDay", ztIDCardQueryExpireDay, "expire_day"},
};

// Open, close and read answer the outside library's own values, which its
// error text explains; negative ones are the bridge's own result codes.
inline bool reportIdCardCall(Record& record, const char* call, int32_t result) {
    if (result < 0) {
        record.Call(call, result, {});
    } else if (result == 0) {
        record.ForeignCall(call, result, "done");
    } else if (result == kIdCardLibraryMissing) {
        record.ForeignCall(call, result, "cardapi3 or its function not found");
    } else {
        const char* text = ztIDCardGetErrorText();
        record.ForeignCall(call, result, text == nullptr ? std::string() : "cardapi3: " + gbkToUtf8(text));
    }
    return result == 0;
}

// Reports every field; answers whether each of them came.
inline bool showIdCardFields(Record& record) {
    bool all = true;
    for (const IdCardQuery& query : kIdCardQueries) {
        const char* text = query.get();
        if (text == nullptr) {
            record.ForeignCall(query.call, 0, "null");
            all = false;
            continue;
        }
        const std::string field = gbkToUtf8(text);
        record.Set(query.finding, field);
        record.ForeignCall(query.call, static_cast<int32_t>(std::strlen(text)), "\"" + field + "\"");
    }
    return all;
}

// idcard PHOTOPATH
inline int runIdCard(const Options& options, Args args) {
    expectArguments(args, 1, 1);
    const char* photoPath = args[0];
    Record record("idcard", options);
    if (!reportIdCardCall(record, "ztIDCardOpen", ztIDCardOpen())) return record.Finish(kExitLibraryError);
    bool ok = reportIdCardCall(record, "ztIDCardRead", ztIDCardRead());
    if (ok) {
        ok = showIdCardFields(record);
        const int32_t copied = ztIDCardQueryPhotoFile(photoPath);
        record.ForeignCall("ztIDCardQueryPhotoFile(\"" + std::string(photoPath) + "\")", copied,
                           copied != 0 ? "photo copied" : "photo not copied");
        if (copied != 0) record.Set("photo", photoPath);
        ok = ok && copied != 0;
        reportIdCardCall(record, "ztIDCardClearData", ztIDCardClearData());
    }
    ok = reportIdCardCall(record, "ztIDCardClose", ztIDCardClose()) && ok;
    return record.Finish(ok ? kExitOk : kExitLibraryError);
}

}  // namespace ztreader
