#include "kits/kit_interface.h"

namespace tarkel::kits {

std::string KitInterface::display_name() const {
    std::string own = name();
    if (own.empty()) return version();
    return own + " - " + version();
}

}  // namespace tarkel::kits
