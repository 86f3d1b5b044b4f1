#pragma once
#include "signal/invalid_argument.h"  // AlgoInputError's base

namespace tarkel::signal {

/// Audio handed to a kit mode or a streaming estimator does not satisfy its requirements (wrong
/// sample rate, wrong channels, a block of the wrong shape). The message is shown to the user
/// unchanged. Here, below both, so the render worker and the command line catch one type ahead of
/// their general handlers whichever of the two refused.
class AlgoInputError : public InvalidArgument {
public:
    using InvalidArgument::InvalidArgument;
};

}  // namespace tarkel::signal
