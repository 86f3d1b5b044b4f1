#pragma once
#include "foundation/tests/test_support.h"  // the shared fixtures named here

// The kits tests reach the shared fixtures under their own testing namespace, beside the fakes
// of kit_registry_fakes.h.
namespace tarkel::kits::testing {

using tarkel::testing::CapturedStderr;
using tarkel::testing::CaptureStream;
using tarkel::testing::TempDir;

}  // namespace tarkel::kits::testing
