// A directory of the fuzz run's own, for the files the library writes (the
// frame trace, copies of the identity-card photo): made once under the
// temporary directory and removed when the program ends.
#pragma once

#include <string>

namespace zt::fuzz {

const std::string& ScratchDirectory();

// A path inside the scratch directory for a name of any bytes: the
// characters a path gives a meaning to ('/', and the zero byte that ends it)
// become '_'.
std::string ScratchFile(const std::string& name);

}  // namespace zt::fuzz
