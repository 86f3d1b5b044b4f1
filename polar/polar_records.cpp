#include "polar/polar_records.h"

#include "polar/polar_index.h"

namespace tarkel::polar {

bool PolarEntry::runs() const { return measurement_id.has_value(); }

// No index ships yet.
std::shared_ptr<const PolarIndex> load_index() { return nullptr; }

}  // namespace tarkel::polar
