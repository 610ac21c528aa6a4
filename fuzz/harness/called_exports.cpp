/*
 * Gathers export names in one mutex-guarded set and, if ZT_FUZZ_CALLED is set and not empty,
 * appends them to that file from an exit handler registered by the first NoteCalled.
 */
#include "called_exports.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace zt::fuzz {
namespace {

struct CalledNames {
    std::mutex lock;
    std::set<std::string> names;
};

// Never destroyed: the names are written by an exit handler.
CalledNames& called() {
    static auto* instance = new CalledNames;
    return *instance;
}

void writeCalled() {
    const char* path = std::getenv("ZT_FUZZ_CALLED");
    if (path == nullptr || *path == '\0') return;
    // Appending keeps what earlier runs wrote, so a name may repeat across runs; within one run
    // the set holds it once.
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::lock_guard<std::mutex> guard(called().lock);
    for (const std::string& name : called().names) std::fprintf(file, "%s\n", name.c_str());
    std::fclose(file);
}

}  // namespace

void NoteCalled(const char* name) {
    static const bool on = [] {
        const char* path = std::getenv("ZT_FUZZ_CALLED");
        if (path == nullptr || *path == '\0') return false;
        std::atexit(writeCalled);
        return true;
    }();
    if (!on) return;
    std::lock_guard<std::mutex> guard(called().lock);
    called().names.insert(name);
}

}  // namespace zt::fuzz
