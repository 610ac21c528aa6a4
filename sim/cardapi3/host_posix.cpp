/*
 * Reads environment variables and opens files through the C library, passing names and paths on
 * unchanged, with no conversion.
 */
#include <cstdlib>

#include "host.h"

namespace cardapi3 {

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace cardapi3
