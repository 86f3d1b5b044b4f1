#pragma once
#include <cstddef>

// Every operator new of the test binary counted, so a test can show that a path allocates nothing.
namespace tarkel::ambisonics::testing {

/// Allocations through operator new since the program started, on any thread.
[[nodiscard]] std::size_t allocations();

}  // namespace tarkel::ambisonics::testing
