#pragma once
#include "samples/sample_library.h"  // RemoteSample held by value

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The ready-made clips a recorder slot's echo reference can be picked from: those of the sample
// manifest under "aec_playback/" and the stamped ones in the "aec_playback" folder of the shipped
// sample folder, which win. GUI thread (it reads the file system).
namespace tarkel::gui {

class SampleLibrarySeam;

/// One clip: a file that can be read at once, the manifest entry it can be downloaded from, or
/// both; never neither.
struct AecClipChoice {
    std::optional<std::filesystem::path> local;
    std::optional<samples::RemoteSample> entry;
    friend bool operator==(const AecClipChoice&, const AecClipChoice&) = default;
};

/// The clips by label (the clip's file name without its content token and extension), ordered by
/// code point. First `manifest` (the one the Samples menu last loaded): each key under samples::AEC_PLAYBACK_PREFIX whose cache path
/// has a .wav or .flac extension (any case), local while the cache holds its current copy, a later
/// key of the same label replacing an earlier one; the cache's index is read afresh. Then each regular file directly in the shipped
/// folder's "aec_playback" whose name carries a content token and a .wav or .flac extension: local
/// there, keeping the manifest entry of its label. Computed afresh at every call.
[[nodiscard]] std::map<std::string, AecClipChoice> aec_sample_choices(const samples::Manifest& manifest,
                                                                      const SampleLibrarySeam& library);

}  // namespace tarkel::gui
