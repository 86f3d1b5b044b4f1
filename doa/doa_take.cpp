#include "doa/doa_take.h"

namespace tarkel::doa {

// TODO: reading a take (its video and timing sidecar, or frame times inferred from the video) is
// still missing; until it lands no recording has a take beside it, so load completion attaches
// none and nothing that scores or replays a take finds one.
std::shared_ptr<const DoaTake> load_take(const std::filesystem::path&) { return nullptr; }

}  // namespace tarkel::doa
