// What the stand-in needs of the operating system, one file for each system.
// Texts and paths are UTF-8 here.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace cardapi3 {

std::optional<std::string> EnvironmentValue(const char* name);
std::FILE* OpenFile(const std::string& path, const char* mode);

}  // namespace cardapi3
