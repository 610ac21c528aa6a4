/*
 * Replaces the global allocation functions with malloc and free and makes one chosen allocation
 * throw. FailNthAllocation sets a per-thread countdown, allocate() lowers it with each request,
 * and the flag it sets stays readable until the next arming.
 */
#include "alloc_failure/failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int countdown = 0;
thread_local bool failed = false;

void* allocate(std::size_t size) {
    // Armed with 2, the first request leaves 1 and passes, the second reaches 0 and throws. The
    // countdown then rests at 0, so later requests succeed.
    if (countdown > 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
    // An exception leaving a noexcept function would end the program, so it becomes null here.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace zt::test {

void FailNthAllocation(int n) {
    countdown = n;
    failed = false;
}

bool AllocationFailed() { return failed; }

}  // namespace zt::test

// Every form that the runtime would otherwise pair with its own allocator:
// memory from malloc is given back with free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
