/*
 * Finds a sound source's style by exact, case-sensitive name; the returned reference points into
 * the constant table and stays valid.
 */
#include "ambisonics/source_style.h"

#include "foundation/error.h"
#include "foundation/text.h"

#include <string>

namespace tarkel::ambisonics {

const SourceStyle& source_style(std::string_view name) {
    for (const SourceStyle& style : SOURCE_STYLE)
        if (style.name == name) return style;
    throw Error("unknown sound source " + foundation::quoted(name));
}

}  // namespace tarkel::ambisonics
