/*
 * Creates one temporary directory on first use, maps arbitrary names to paths inside it and
 * removes it at exit.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zt::fuzz {
namespace {

// A heap copy that is never freed: removeScratch is registered while `directory` is still being
// initialised, so it runs after that string's destruction.
std::string* made = nullptr;

void removeScratch() {
    std::error_code ignored;
    if (made != nullptr) std::filesystem::remove_all(*made, ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        std::error_code ignored;
        std::string pattern = (std::filesystem::temp_directory_path(ignored) / "ztfuzz.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so `pattern` then holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        made = new std::string(pattern);
        std::atexit(removeScratch);
        return pattern;
    }();
    return directory;
}

std::string ScratchFile(const std::string& name) {
    std::string safe = name.empty() ? std::string("_") : name;
    for (char& c : safe)
        if (c == '/' || c == '\0') c = '_';
    // These two names would lead to the directory itself or its parent.
    if (safe == "." || safe == "..") safe = "_";
    return ScratchDirectory() + "/" + safe.substr(0, 200);
}

}  // namespace zt::fuzz
