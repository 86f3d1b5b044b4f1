#pragma once
#include "foundation/error.h"  // base class

namespace tarkel::calibration {

/// A calibration that cannot be read, written or packed. The message is one line that names the
/// source (and for the .dod reader the line) where there is one.
class DodError : public tarkel::Error {
public:
    using Error::Error;
};

}  // namespace tarkel::calibration
