// Fails one allocation on demand. The program that links this replaces the
// global allocation functions; only the calling thread's allocations count.
#pragma once

namespace zt::test {

// The `n`-th allocation of this thread from now on throws std::bad_alloc
// (1: the next one); 0 disarms.
void FailNthAllocation(int n);

// Whether the allocation armed last has failed.
bool AllocationFailed();

}  // namespace zt::test
