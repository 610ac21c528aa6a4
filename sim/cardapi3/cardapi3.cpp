// A stand-in for the identity-card library cardapi3: its four entry points
// serve the card that a description file names (see card_description.h), so
// that the identity-card bridge can be used without a card or a reader.
//
// Every call reads the description anew. The record and the photo are
// written whatever read result the description gives, as a library that
// fails halfway may leave them. Results of the stand-in's own, positive like
// a library's failures so that they are not taken for ztReader's result
// codes: 1 no usable description, 2 the photo could not be copied, 3 a null
// argument.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "card_description.h"
#include "host.h"
#include "utf.h"

namespace cardapi3 {
namespace {

constexpr int32_t kNoDescription = 1;
constexpr int32_t kPhotoNotCopied = 2;
constexpr int32_t kNullArgument = 3;

constexpr std::size_t kRecordBytes = 344;

struct RecordField {
    const char* key;
    std::size_t offset;
    std::size_t bytes;
};

constexpr RecordField kRecordFields[] = {
    {"name", 0, 32},      {"sex", 32, 4},       {"nation", 36, 20},      {"birth", 56, 20}, {"address", 76, 72},
    {"number", 148, 40},  {"department", 188, 32}, {"start", 220, 20}, {"end", 240, 20},
};

// The stand-in's own failure of the last call, for GetErrorTextW.
std::mutex problemLock;
std::u16string lastProblem;

void remember(const std::u16string& problem) {
    std::lock_guard<std::mutex> guard(problemLock);
    lastProblem = problem;
}

std::u16string rememberedProblem() {
    std::lock_guard<std::mutex> guard(problemLock);
    return lastProblem;
}

// A text longer than its field fills it without a zero unit, as a full field on a card does.
void writeText(uint8_t* record, const RecordField& field, const std::u16string& text) {
    const std::size_t units = std::min(text.size(), field.bytes / 2);
    for (std::size_t i = 0; i < units; ++i) {
        record[field.offset + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        record[field.offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

void writeRecord(const CardDescription& card, uint8_t* record) {
    std::memset(record, 0, kRecordBytes);
    for (const RecordField& field : kRecordFields) {
        const auto text = card.texts.find(field.key);
        if (text != card.texts.end()) writeText(record, field, text->second);
    }
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool copyPhoto(const std::string& from, const char16_t* to) {
    File source(OpenFile(from, "rb"), std::fclose);
    if (!source) return false;
    File target(OpenFile(Utf16ToUtf8(to), "wb"), std::fclose);
    if (!target) return false;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, source.get())) > 0)
        if (std::fwrite(buffer, 1, got, target.get()) != got) return false;
    return !std::ferror(source.get()) && std::fclose(target.release()) == 0;
}

// Runs `serve` with the described card, or answers kNoDescription.
template <class Serve>
int32_t withCard(Serve serve) {
    const LoadedDescription loaded = LoadDescription();
    remember(loaded.problem);
    if (!loaded.card) return kNoDescription;
    return serve(*loaded.card);
}

}  // namespace
}  // namespace cardapi3

using namespace cardapi3;

extern "C" int32_t OpenCardReader(int32_t, int32_t, int32_t) {
    return withCard([](const CardDescription& card) { return card.openResult; });
}

extern "C" int32_t CloseCardReader() {
    return withCard([](const CardDescription& card) { return card.closeResult; });
}

extern "C" int32_t GetPersonMsgW(uint8_t* record, const char16_t* photoPath) {
    if (record == nullptr || photoPath == nullptr) return kNullArgument;
    return withCard([&](const CardDescription& card) {
        writeRecord(card, record);
        if (!card.photo.empty() && !copyPhoto(card.photo, photoPath)) {
            remember(u"photo not copied");
            return kPhotoNotCopied;
        }
        return card.readResult;
    });
}

// At most size - 1 units and a zero unit.
extern "C" int32_t GetErrorTextW(char16_t* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return kNullArgument;
    std::u16string text = rememberedProblem();
    if (text.empty()) {
        const LoadedDescription loaded = LoadDescription();
        text = loaded.card ? loaded.card->errorText : loaded.problem;
    }
    const std::size_t units = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), units * sizeof(char16_t));
    buffer[units] = u'\0';
    return 0;
}
