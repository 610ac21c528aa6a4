// The identity-card bridge over a stand-in of the outside library whose
// every answer comes from the input: whether it loads and which of its four
// entry points it has, their results, the person record, the photo it
// writes and its error text; and the directory each read's photo goes to.
// Input: the library byte (bit 0: it loads; bits 1-4: OpenCardReader,
// CloseCardReader, GetPersonMsgW, GetErrorTextW present), the directory
// byte (0: a new folder of the scratch directory, 1: none, 2: the system's
// private directory, otherwise a folder inside the scratch directory of that
// many characters that does not exist), then until the input ends an
// operation byte each:
// open, close, read, the eight queries, the error text, the photo copy,
// clearing. Each call into the library reads its result (32-bit) and, for
// GetPersonMsgW, the 344 record bytes and the photo (16-bit length, bytes);
// GetErrorTextW reads a count of units and the units.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "harness/bounded.h"
#include "harness/fuzz_input.h"
#include "harness/scratch.h"
#include "harness/seeds.h"
#include "idcard/idcard_bridge.h"
#include "platform/temp_directory.h"

namespace zt::fuzz {
namespace {

namespace id = zt::idcard;

constexpr uint8_t kLoads = 0x01;
constexpr uint8_t kAllEntryPoints = 0x1E;
constexpr int kMostOperations = 24;
constexpr uint8_t kOperationCount = 14;
constexpr uint8_t kScratchDirectory = 0;
constexpr uint8_t kNoDirectory = 1;
constexpr uint8_t kSystemDirectory = 2;

// The input of the run in progress, for the stand-in's entry points.
FuzzInput* current = nullptr;
// The photo the stand-in wrote in the call in progress, the one of the last
// successful read (what a copy must hold), and the directory of the read in
// progress: the stand-in writes nowhere else.
std::optional<Bytes> writtenPhoto;
std::optional<Bytes> keptPhoto;
std::string photoDirectory;

std::string narrowPath(const char16_t* path) {
    std::string narrow;
    for (; *path != 0; ++path) narrow.push_back(*path < 0x80 ? static_cast<char>(*path) : '_');
    return narrow;
}

int32_t openReader(int32_t, int32_t, int32_t) { return static_cast<int32_t>(current->U32()); }
int32_t closeReader() { return static_cast<int32_t>(current->U32()); }

int32_t getPersonMessage(uint8_t* record, const char16_t* photoPath) {
    writtenPhoto.reset();
    const int32_t result = static_cast<int32_t>(current->U32());
    const Bytes fields = current->Take(id::kPersonRecordBytes);
    if (!fields.empty()) std::memcpy(record, fields.data(), fields.size());
    const Bytes photo = current->Take(current->U16());
    const std::string path = narrowPath(photoPath);
    if (!photoDirectory.empty() && path.rfind(photoDirectory, 0) == 0 && path.find("..") == std::string::npos) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
        if (file) writtenPhoto = photo;
    }
    return result;
}

int32_t getErrorText(char16_t* buffer, int32_t size) {
    const int32_t units = std::min<int32_t>(current->Byte(), size);
    for (int32_t i = 0; i < units; ++i) buffer[i] = current->U16();
    if (units < size) buffer[units] = 0;
    return static_cast<int32_t>(current->U32());
}

class StandInLibrary : public platform::SharedLibrary {
public:
    explicit StandInLibrary(uint8_t present) : present_(present) {}
    void* Symbol(const char* name) const override {
        struct EntryPoint {
            const char* name;
            uint8_t bit;
            void* address;
        };
        const EntryPoint kEntryPoints[] = {
            {id::kOpenCardReaderName, 0x02, reinterpret_cast<void*>(&openReader)},
            {id::kCloseCardReaderName, 0x04, reinterpret_cast<void*>(&closeReader)},
            {id::kGetPersonMsgName, 0x08, reinterpret_cast<void*>(&getPersonMessage)},
            {id::kGetErrorTextName, 0x10, reinterpret_cast<void*>(&getErrorText)},
        };
        for (const EntryPoint& entry : kEntryPoints)
            if (std::strcmp(entry.name, name) == 0 && (present_ & entry.bit) != 0) return entry.address;
        return nullptr;
    }

private:
    uint8_t present_;
};

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A folder of the scratch directory, made for one read and removed with it
// as the system's private directory is.
class ScratchPhotoDirectory : public platform::PrivateDirectory {
public:
    ScratchPhotoDirectory(const std::string& path, bool make) : path_(path), wide_(wide(path)) {
        if (make) std::filesystem::create_directory(path_, ignored_);
    }
    ~ScratchPhotoDirectory() override { std::filesystem::remove_all(path_, ignored_); }
    const std::u16string& Path() const override { return wide_; }

private:
    std::string path_;
    std::u16string wide_;
    std::error_code ignored_;
};

std::unique_ptr<platform::PrivateDirectory> directoryFor(uint8_t kind) {
    static unsigned made = 0;
    photoDirectory.clear();
    std::unique_ptr<platform::PrivateDirectory> directory;
    if (kind == kSystemDirectory) {
        directory = platform::MakePrivateDirectory();
    } else if (kind == kScratchDirectory) {
        directory = std::make_unique<ScratchPhotoDirectory>(ScratchFile("photo." + std::to_string(++made)) + "/", true);
    } else if (kind != kNoDirectory) {
        directory = std::make_unique<ScratchPhotoDirectory>(ScratchDirectory() + "/" + std::string(kind, 'd') + "/", false);
    }
    if (directory) photoDirectory = narrowPath(directory->Path().c_str());
    return directory;
}

constexpr id::Query kQueries[] = {id::Query::Name,    id::Query::Sex,        id::Query::Nation,
                                  id::Query::Birth,   id::Query::Address,    id::Query::Number,
                                  id::Query::Department, id::Query::ExpireDay};

void checkText(const char* text, id::Query query, const char* what) {
    Trace(what, text == nullptr ? -1 : static_cast<int64_t>(std::strlen(text)));
    if (text != nullptr) Expect(std::strlen(text) < id::QueryTextSize(query), what, "the text is longer than its size");
}

std::optional<std::string> textOf(id::IdCardBridge& bridge, id::Query query) {
    const char* text = bridge.Text(query);
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

void read(id::IdCardBridge& bridge) {
    const std::optional<std::string> before = textOf(bridge, id::Query::Number);
    const int32_t result = bridge.Read();
    Trace("Read", result);
    if (result == 0) keptPhoto = writtenPhoto;
    if (result != 0) Expect(textOf(bridge, id::Query::Number) == before, "Read", "a failed read changed the data");
}

void copyPhoto(id::IdCardBridge& bridge) {
    const std::string target = ScratchFile("copy.bmp");
    std::remove(target.c_str());
    const int32_t copied = bridge.CopyPhoto(target.c_str());
    Trace("CopyPhoto", copied);
    if (copied == 0) return;
    std::ifstream file(target, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Expect(keptPhoto && bytes == *keptPhoto, "CopyPhoto", "the copy is not the photo of the last successful read");
}

void run(id::IdCardBridge& bridge, uint8_t operation) {
    switch (operation) {
        case 0: Trace("Open", bridge.Open()); break;
        case 1: Trace("Close", bridge.Close()); break;
        case 2: read(bridge); break;
        case 11: checkText(bridge.ErrorText(), id::Query::ErrorText, "ErrorText"); break;
        case 12: copyPhoto(bridge); break;
        case 13: Expect(bridge.ClearData() == 0, "ClearData", "clearing did not answer 0"); break;
        default: {
            const id::Query query = kQueries[operation - 3];
            checkText(bridge.Text(query), query, "Text");
        }
    }
}

Bytes record() {
    id::PersonRecord fields{};
    const auto put = [&](id::RecordField field, const std::u16string& text) {
        for (std::size_t i = 0; i < text.size() && i < field.Units(); ++i) {
            fields[field.offset + 2 * i] = static_cast<uint8_t>(text[i]);
            fields[field.offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    };
    put(id::kNameField, u"张三");
    put(id::kSexField, u"1");
    put(id::kNationField, u"01");
    put(id::kBirthField, u"19900102");
    put(id::kAddressField, u"北京市东城区");
    put(id::kNumberField, u"110101199001021234");
    put(id::kDepartmentField, u"北京市公安局");
    put(id::kValidityStartField, u"20100315");
    put(id::kValidityEndField, u"长期");
    return Bytes(fields.begin(), fields.end());
}

std::vector<Seed> seeds() {
    const auto seed = [](uint8_t library, uint8_t directory, auto body) {
        InputWriter in;
        in.Byte(library).Byte(directory);
        body(in);
        return in.bytes;
    };
    const auto readCard = [](InputWriter& in, uint32_t result) {
        in.Byte(2).U32(result).Put(record()).U16(4).Put(Bytes{'B', 'M', 0, 1});
    };
    const auto queries = [](InputWriter& in) {
        for (uint8_t q = 3; q <= 10; ++q) in.Byte(q);
    };
    return {
        {"open-read-queries-copy", seed(kLoads | kAllEntryPoints, kScratchDirectory, [&](InputWriter& in) {
             in.Byte(0).U32(0);
             readCard(in, 0);
             queries(in);
             in.Byte(12).Byte(13).Byte(3).Byte(1).U32(0);
         })},
        {"failed-read-keeps-data", seed(kLoads | kAllEntryPoints, kScratchDirectory, [&](InputWriter& in) {
             in.Byte(0).U32(0);
             readCard(in, 0);
             readCard(in, 0x90);
             in.Byte(3).Byte(11).Byte(5).U16('E').U16('r').U16('r').U16('!').Put(Bytes(5, 0)).U32(0);
         })},
        {"directory-too-long", seed(kLoads | kAllEntryPoints, 250, [&](InputWriter& in) { in.Byte(0).U32(0).Byte(2); })},
        {"no-directory", seed(kLoads | kAllEntryPoints, kNoDirectory, [&](InputWriter& in) { in.Byte(0).U32(0).Byte(2); })},
        {"system-directory", seed(kLoads | kAllEntryPoints, kSystemDirectory, [&](InputWriter& in) {
             in.Byte(0).U32(0);
             readCard(in, 0);
             in.Byte(12).Byte(13).Byte(12);
         })},
        {"library-missing", seed(0, kScratchDirectory, [](InputWriter& in) { in.Byte(0).Byte(1).Byte(2).Byte(11); })},
        {"entry-points-missing", seed(kLoads, kScratchDirectory, [](InputWriter& in) { in.Byte(0).Byte(1).Byte(2).Byte(11); })},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zt::fuzz;
    FuzzInput input(data, size);
    current = &input;
    writtenPhoto.reset();
    keptPhoto.reset();
    const uint8_t library = input.Byte();
    const uint8_t directory = input.Byte();
    zt::idcard::IdCardBridge bridge({[library]() -> std::unique_ptr<zt::platform::SharedLibrary> {
                                         if ((library & kLoads) == 0) return nullptr;
                                         return std::make_unique<StandInLibrary>(library);
                                     },
                                     [directory] { return directoryFor(directory); }});
    for (int done = 0; done < kMostOperations && !input.Empty(); ++done) run(bridge, input.Byte() % kOperationCount);
    current = nullptr;
    return 0;
}
