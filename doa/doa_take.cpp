#include "doa/doa_take.h"

namespace tarkel::doa {

namespace {

std::filesystem::path stem_with(const std::filesystem::path& audio_path, std::string_view suffix) {
    return audio_path.parent_path() / (audio_path.stem().string() + std::string(suffix));
}

}  // namespace

std::filesystem::path video_path_for(const std::filesystem::path& audio_path) {
    return stem_with(audio_path, VIDEO_SUFFIX);
}

std::filesystem::path sidecar_path_for(const std::filesystem::path& audio_path) {
    return stem_with(audio_path, SIDECAR_SUFFIX);
}

// TODO: reading a take (its video and timing sidecar, or frame times inferred from the video) is
// still missing; until it lands no recording has a take beside it, so load completion attaches
// none and nothing that scores or replays a take finds one.
std::shared_ptr<const DoaTake> load_take(const std::filesystem::path&) { return nullptr; }

}  // namespace tarkel::doa
