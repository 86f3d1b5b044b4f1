#include "polar/polar_records.h"

namespace tarkel::polar {

bool PolarEntry::runs() const { return measurement_id.has_value(); }

}  // namespace tarkel::polar
