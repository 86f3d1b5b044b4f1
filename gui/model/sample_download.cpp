#include "gui/model/sample_download.h"

#include <algorithm>

namespace tarkel::gui {

std::int64_t sample_dl_total_kib(std::int64_t total_bytes) { return std::max<std::int64_t>(1, total_bytes / 1024); }

}  // namespace tarkel::gui
