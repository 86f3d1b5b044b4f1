/*
 * Replaces the program's global operator new and delete so that allocations can be counted. Each
 * form of new goes through one of two helpers, which bump a process-wide and a per-thread counter
 * before asking the C library for memory. The counters never go down on delete, so a test reads
 * one before and after the code it measures and compares the two.
 */
#include "ambisonics/tests/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough because the count publishes no other data.
std::atomic<std::size_t> counted{0};
// Only the owning thread touches its copy, so it needs no atomic.
thread_local std::size_t counted_here = 0;

void* allocate(std::size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    ++counted_here;
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    counted.fetch_add(1, std::memory_order_relaxed);
    ++counted_here;
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become 128.
    if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
// The nothrow forms too (the standard library's temporary buffers use them): left to the runtime,
// their blocks would reach the free() below from an allocator of its own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so failure becomes null. The
    // attempt has been counted by then.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate_aligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate_aligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Blocks from malloc and aligned_alloc both go back through free(), so every form of delete can
// ignore size and alignment; free() accepts null, as delete must.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace tarkel::ambisonics::testing {

std::size_t allocations() { return counted.load(std::memory_order_relaxed); }

// Both readings of a comparison must come from the same thread.
std::size_t thread_allocations() { return counted_here; }

}  // namespace tarkel::ambisonics::testing
