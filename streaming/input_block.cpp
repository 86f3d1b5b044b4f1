/*
 * Turns a view into the block the estimators stage without copying samples; the shape is checked
 * first, so a refused view is never borrowed.
 */
#include "streaming/input_block.h"

#include "streaming/errors.h"

#include <string>

namespace tarkel::streaming {

Float32Block as_float32_1d(signal::AudioView block, std::string_view algo, std::string_view name) {
    if (!block.is_vector())
        throw AlgoInputError(std::string(algo) + ": " + std::string(name) + " must be 1-D; got 2-D.");
    return Float32Block::borrowed(block.samples());
}

}  // namespace tarkel::streaming
