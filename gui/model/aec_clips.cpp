/*
 * Merges two sources of clips into one map keyed by file stem. The manifest pass fills it first;
 * the folder pass then overwrites only the local path, so a shipped file wins over a cached copy
 * while its download entry survives. The order of the two passes matters, since a manifest entry
 * replaces the whole record.
 */
#include "gui/model/aec_clips.h"

#include "foundation/console.h"
#include "foundation/text.h"
#include "gui/model/sample_library_seam.h"

#include <string_view>
#include <system_error>

namespace tarkel::gui {
namespace {

bool audio_extension(const std::filesystem::path& name) {
    const std::string ext = foundation::ascii_lower(name.extension().string());
    return ext == ".wav" || ext == ".flac";
}

}  // namespace

std::map<std::string, AecClipChoice> aec_sample_choices(const samples::Manifest& manifest,
                                                        const SampleLibrarySeam& library) {
    std::map<std::string, AecClipChoice> choices;
    const std::filesystem::path cache = library.cache_dir();
    const samples::CacheIndex index = library.load_index(cache);
    for (const auto& [key, entry] : manifest) {
        if (!key.starts_with(samples::AEC_PLAYBACK_PREFIX)) continue;
        // A key that yields no cache path is reported and skipped, so one bad entry does not cost
        // the others.
        const std::optional<std::string> safe = samples::cache_rel_path(key);
        if (!safe) {
            foundation::write_err(samples::refused_key_line(key));
            continue;
        }
        const std::filesystem::path rel = *safe;
        if (!audio_extension(rel)) continue;
        std::optional<std::filesystem::path> local;
        if (library.is_cached(entry, cache, index)) local = cache / rel;
        // Relative paths ending in talk.wav and talk.flac share the label "talk"; the one visited
        // last stays.
        choices[rel.stem().string()] = AecClipChoice{std::move(local), entry};
    }

    const std::optional<std::filesystem::path> root = library.samples_dir();
    if (!root) return choices;
    const std::string_view prefix = samples::AEC_PLAYBACK_PREFIX;
    // Drops the prefix's last character, the slash: "aec_playback/" becomes the folder
    // "aec_playback".
    const std::filesystem::path mirror = *root / prefix.substr(0, prefix.size() - 1);
    std::error_code ec;
    if (!std::filesystem::is_directory(mirror, ec)) return choices;
    for (const std::filesystem::directory_entry& item : std::filesystem::directory_iterator(mirror, ec)) {
        const std::string name = item.path().filename().string();
        const std::filesystem::path clean = samples::strip_hash_token(name);
        // Only stamped files are published clips; an unstamped one is someone's working copy.
        if (!item.is_regular_file(ec) || clean.string() == name || !audio_extension(clean)) continue;
        // Creates an empty record for a label the manifest lacks; setting the path next keeps it
        // from having neither source.
        AecClipChoice& choice = choices[clean.stem().string()];
        choice.local = item.path();
    }
    return choices;
}

}  // namespace tarkel::gui
