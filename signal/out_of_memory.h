#pragma once
#include "foundation/error.h"  // OutOfMemory's base

namespace tarkel::signal {

/// No memory for a sample buffer of the size asked: "not enough memory for N frames × C channels".
class OutOfMemory : public tarkel::Error {
public:
    using Error::Error;
};

}  // namespace tarkel::signal
