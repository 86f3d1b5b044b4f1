#pragma once
#include "foundation/error.h"  // InvalidArgument's base

namespace tarkel::signal {

/// A caller handed a value outside what an operation accepts (a rate of 0, a changed channel
/// count, a bad EQ kind). The message names the value.
class InvalidArgument : public tarkel::Error {
public:
    using Error::Error;
};

}  // namespace tarkel::signal
