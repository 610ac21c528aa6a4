// Identity cards, read through the outside cardapi3 library.
#include "api/export_guard.h"
#include "api/registry.h"
#include "idcard/idcard_bridge.h"
#include "ztReader.h"

namespace zt::api {
namespace {

using idcard::Query;
using idcard::QueryTextSize;

// These checks tie the bridge's text sizes to the buffer sizes promised in the public header. If
// one side changes without the other, the build stops instead of a caller's buffer being too
// small.
static_assert(QueryTextSize(Query::Name) == ZT_IDCARD_NAME_SIZE);
static_assert(QueryTextSize(Query::Sex) == ZT_IDCARD_SEX_SIZE);
static_assert(QueryTextSize(Query::Nation) == ZT_IDCARD_NATION_SIZE);
static_assert(QueryTextSize(Query::Birth) == ZT_IDCARD_BIRTH_SIZE);
static_assert(QueryTextSize(Query::Address) == ZT_IDCARD_ADDRESS_SIZE);
static_assert(QueryTextSize(Query::Number) == ZT_IDCARD_NUMBER_SIZE);
static_assert(QueryTextSize(Query::Department) == ZT_IDCARD_DEPARTMENT_SIZE);
static_assert(QueryTextSize(Query::ExpireDay) == ZT_IDCARD_EXPIRE_DAY_SIZE);
static_assert(QueryTextSize(Query::ErrorText) == ZT_IDCARD_ERROR_TEXT_SIZE);

// The library's unload handler, which also lets the photo go, is set up
// with the registry.
idcard::IdCardBridge& bridge() {
    // The comma expression calls TheRegistry() for its effect and yields true. As a local static
    // it runs once, on the first call, even when several threads arrive together, and always
    // before the bridge is handed out.
    static const bool unloadHandled = (TheRegistry(), true);
    (void)unloadHandled;
    return idcard::TheIdCardBridge();
}

// Answers `failure` for an exception too: a text query null, the photo copy 0.
template <class Result, class Body>
Result answerOr(Result failure, Body&& body) noexcept {
    // The function is noexcept, so an exception that got past this catch would end the process.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

const char* queryText(Query query) {
    // The result type is spelled out because a bare nullptr would be deduced as std::nullptr_t,
    // which cannot hold the text pointer.
    return answerOr<const char*>(nullptr, [query] { return bridge().Text(query); });
}

}  // namespace
}  // namespace zt::api

using zt::api::answerOr;
using zt::api::bridge;
using zt::api::guardExport;
using zt::api::queryText;
using zt::idcard::Query;

// No handle is involved: the identity card exports all work on the one shared bridge, reached
// through bridge() so that the unload handler is in place first.
extern "C" int32_t ztIDCardOpen(void) {
    return guardExport([] { return bridge().Open(); });
}

extern "C" int32_t ztIDCardClose(void) {
    return guardExport([] { return bridge().Close(); });
}

extern "C" int32_t ztIDCardRead(void) {
    return guardExport([] { return bridge().Read(); });
}

// These queries have no result code. A null pointer is the only sign of an exception, so callers
// must test for it before using the text.
extern "C" const char* ztIDCardQueryName(void) { return queryText(Query::Name); }
extern "C" const char* ztIDCardQuerySex(void) { return queryText(Query::Sex); }
extern "C" const char* ztIDCardQueryNation(void) { return queryText(Query::Nation); }
extern "C" const char* ztIDCardQueryBirth(void) { return queryText(Query::Birth); }
extern "C" const char* ztIDCardQueryAddress(void) { return queryText(Query::Address); }
extern "C" const char* ztIDCardQueryNumber(void) { return queryText(Query::Number); }
extern "C" const char* ztIDCardQueryDepartment(void) { return queryText(Query::Department); }
extern "C" const char* ztIDCardQueryExpireDay(void) { return queryText(Query::ExpireDay); }

// Uses answerOr and not guardExport, so an exception gives 0 here and never one of the library's
// error codes.
extern "C" int32_t ztIDCardQueryPhotoFile(const char* targetPath) {
    return answerOr<int32_t>(0, [targetPath] { return bridge().CopyPhoto(targetPath); });
}

extern "C" int32_t ztIDCardClearData(void) {
    return guardExport([] { return bridge().ClearData(); });
}

extern "C" const char* ztIDCardGetErrorText(void) {
    // Calls the bridge's ErrorText() directly instead of going through queryText, but keeps the
    // same rule that an exception yields null.
    return answerOr<const char*>(nullptr, [] { return bridge().ErrorText(); });
}
