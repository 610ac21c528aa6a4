// The cache line of the x86-64 processors the library runs on. Data that one
// reader's thread writes during its exchanges, and data that other readers'
// threads read, are kept on lines of their own: a line written by one core
// is taken away from every other core that holds it.
#pragma once

#include <cstddef>

namespace zt {

inline constexpr std::size_t kCacheLineSize = 64;

}  // namespace zt
