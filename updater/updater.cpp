#include "updater/updater.h"

namespace tarkel::updater {

std::unique_ptr<Updater> make_updater(std::string_view /*eddsa_public_key_b64*/) {
    // This build carries no updater yet: the window runs with none (its check entry disabled in an
    // installed build, no language hand-off).
    return nullptr;
}

}  // namespace tarkel::updater
