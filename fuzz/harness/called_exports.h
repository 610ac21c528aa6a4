// The export names a fuzz run called. When ZT_FUZZ_CALLED names a file, the
// names noted during the run are appended to it, one a line, as the program
// ends; scripts/fuzz.sh --coverage lists the exports no target called.
#pragma once

namespace zt::fuzz {

void NoteCalled(const char* name);

}  // namespace zt::fuzz
