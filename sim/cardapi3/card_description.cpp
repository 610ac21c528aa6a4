/*
 * Loads a card description from the text file that an environment variable names. The file is read
 * whole, then parsed line by line as key = value into record texts, call results, a photo path and
 * an error text. The first bad line ends the parsing, and the caller gets a message with its line
 * number instead of a card.
 */
#include "card_description.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "host.h"
#include "utf.h"

namespace cardapi3 {
namespace {

constexpr const char* kRecordKeys[] = {"name",   "sex",        "nation", "birth", "address",
                                       "number", "department", "start",  "end"};

struct ResultKey {
    const char* key;
    int32_t CardDescription::*result;
};

// Each key is tied to the member it sets, so a further result needs just a new row here.
constexpr ResultKey kResultKeys[] = {
    {"open", &CardDescription::openResult},
    {"read", &CardDescription::readResult},
    {"close", &CardDescription::closeResult},
};

constexpr std::string_view kBlank = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Widens byte by byte, which is right for ASCII only; text from the file goes through Utf8ToUtf16
// instead.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

LoadedDescription problem(const std::string& text) { return {std::nullopt, ascii(text)}; }

bool isRecordKey(std::string_view key) {
    for (const char* known : kRecordKeys)
        if (key == known) return true;
    return false;
}

const ResultKey* resultKey(std::string_view key) {
    for (const ResultKey& known : kResultKeys)
        if (key == known.key) return &known;
    return nullptr;
}

std::optional<int32_t> number(std::string_view text) {
    const std::string digits(text);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise look
    // like a bad number.
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    // The whole text must be a decimal number that fits 32 bits: "12x", an empty value and
    // 2147483648 are all refused.
    if (digits.empty() || errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Takes both slash styles and a drive prefix such as "C:", whatever the platform.
bool isAbsolute(std::string_view path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

// The separator is kept so that a file name can be appended directly: "cards/a.txt" gives
// "cards/", and a bare "a.txt" gives an empty string.
std::string directoryOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::optional<std::string> wholeFile(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(path, "rb"), std::fclose);
    if (!file) return std::nullopt;
    std::string content;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
    // fread returns 0 at the end of the file and on an error alike; this keeps a partly read file
    // from passing as complete.
    if (std::ferror(file.get())) return std::nullopt;
    return content;
}

// `directory` (with its separator) is where a relative photo path starts.
LoadedDescription parseDescription(std::string_view text, const std::string& directory) {
    // Without this the mark would become part of the first key, or hide a leading '#'.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    CardDescription card;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so that messages match what an
        // editor shows.
        ++lineNumber;
        // Lines may end in CR LF; trimmed() removes only spaces and tabs.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line);
        // A '#' starts a comment only at the beginning of a line; later on it belongs to the
        // value.
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Split at the first '=', so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return problem(where + "no key = value");
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        const std::optional<std::u16string> units = Utf8ToUtf16(value);
        if (!units) return problem(where + "not UTF-8");
        if (isRecordKey(key)) {
            // A key given twice keeps its last value.
            card.texts[std::string(key)] = *units;
        } else if (const ResultKey* result = resultKey(key)) {
            const std::optional<int32_t> parsed = number(value);
            if (!parsed) return problem(where + "not a number");
            card.*(result->result) = *parsed;
        } else if (key == "photo") {
            // An empty value stays empty instead of turning into the bare directory. With the
            // description in "cards/", "photo = p.bmp" gives "cards/p.bmp".
            card.photo = value.empty() || isAbsolute(value) ? std::string(value) : directory + std::string(value);
        } else if (key == "error") {
            card.errorText = *units;
        } else {
            return problem(where + "unknown key");
        }
    }
    return {card, {}};
}

}  // namespace

LoadedDescription LoadDescription() {
    const std::optional<std::string> path = EnvironmentValue(kDescriptionVariable);
    if (!path || path->empty()) return problem(std::string(kDescriptionVariable) + " is not set");
    const std::optional<std::string> text = wholeFile(*path);
    // The message names the variable and not the path, which need not be ASCII.
    if (!text) return problem("cannot read " + std::string(kDescriptionVariable));
    return parseDescription(*text, directoryOf(*path));
}

}  // namespace cardapi3
