#pragma once
#include <cstddef>

// Every operator new of the test binary counted, so a test can show that a path allocates nothing.
namespace tarkel::ambisonics::testing {

/// Allocations through operator new since the program started, on any thread.
[[nodiscard]] std::size_t allocations();
/// Allocations through operator new on the calling thread since it started: what a callback run
/// on the test's thread allocates, apart from the workers running meanwhile.
[[nodiscard]] std::size_t thread_allocations();

}  // namespace tarkel::ambisonics::testing
