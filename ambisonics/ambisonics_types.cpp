/*
 * Converts rendering modes to and from their texts by position in RENDER_MODES, so enumerators and
 * array must keep the same order; text matching is exact, case included.
 */
#include "ambisonics/ambisonics_types.h"

#include "foundation/text.h"
#include "signal/invalid_argument.h"

#include <cstddef>

namespace tarkel::ambisonics {

std::string_view render_mode_text(RenderMode mode) { return RENDER_MODES[static_cast<std::size_t>(mode)]; }

RenderMode render_mode(std::string_view text) {
    for (std::size_t i = 0; i < RENDER_MODES.size(); ++i)
        if (RENDER_MODES[i] == text) return static_cast<RenderMode>(i);
    throw signal::InvalidArgument("unknown rendering mode " + foundation::quoted(text));
}

}  // namespace tarkel::ambisonics
