/*
 * Finds the audio or video file that belongs to a recording by its name, and builds the paths of
 * output files beside it. Both rest on one rule for splitting a name at its last dot. The partner
 * search tries the exact names first and lists the folder only when none of them exists.
 */
#include "doa_post/recording_pair.h"

#include "foundation/text.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tarkel::doa_post {
namespace fs = std::filesystem;

namespace {

std::string name_of(const fs::path& path) { return path.filename().string(); }

/// Where the last dot of `name` starts its extension, or npos.
std::size_t extension_start(std::string_view name) {
    // "a.b.wav" splits into "a.b" and ".wav", while "take", "take." and ".wav" count as names
    // without an extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

fs::path with_suffix(const fs::path& audio_path, std::string_view suffix) {
    return audio_path.parent_path() / (stem_of(audio_path) + std::string(suffix));
}

}  // namespace

std::string extension_of(const fs::path& path) {
    const std::string name = name_of(path);
    const std::size_t at = extension_start(name);
    return at == std::string::npos ? std::string() : name.substr(at);
}

std::string stem_of(const fs::path& path) {
    const std::string name = name_of(path);
    const std::size_t at = extension_start(name);
    return at == std::string::npos ? name : name.substr(0, at);
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
    return path.parent_path() / (stem_of(path) + std::string(extension));
}

// In both passes an earlier entry of `exts` wins over a later one. The second pass ignores case,
// so take.wav finds TAKE.AVI on a case-sensitive file system.
std::optional<fs::path> _partner(const fs::path& p, std::span<const std::string_view> exts) {
    for (const std::string_view ext : exts) {
        fs::path probe = with_extension(p, ext);
        if (fs::exists(probe)) return probe;
    }
    const std::string stem = foundation::lower_unicode(stem_of(p));
    const fs::path folder = p.parent_path();
    std::vector<std::string> names;
    std::error_code failed;
    // A bare file name has an empty parent, which the iterator needs spelled as "."; a hit is
    // still joined to the empty folder and so stays relative like the input.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, failed), end; !failed && it != end;
         it.increment(failed))
        names.push_back(name_of(it->path()));
    // An error midway through the listing also gives no partner, rather than one picked from part
    // of the names.
    if (failed) return std::nullopt;
    // UTF-8 byte order is code-point order.
    std::sort(names.begin(), names.end());
    // With the names sorted, the choice does not depend on the listing's order: of TAKE.AVI and
    // Take.avi the first wins.
    for (const std::string_view ext : exts) {
        const std::string wanted = foundation::lower_unicode(ext);
        for (const std::string& name : names) {
            if (foundation::lower_unicode(stem_of(name)) != stem ||
                foundation::lower_unicode(extension_of(name)) != wanted)
                continue;
            fs::path hit = folder / name;
            std::error_code not_regular;
            // A folder with a matching name, or an entry whose type cannot be read, is passed over
            // and the search goes on.
            if (fs::is_regular_file(hit, not_regular)) return hit;
        }
    }
    return std::nullopt;
}

// The audio comes first in the result, whichever of the two was given. A path without a video
// extension is taken as the audio, whatever kind of file it is.
std::pair<fs::path, fs::path> resolve_pair(const fs::path& path) {
    if (!fs::exists(path)) throw MissingPairError(name_of(path) + " doesn't exist.");
    const std::string ext = foundation::lower_unicode(extension_of(path));
    if (std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), ext) != VIDEO_EXTENSIONS.end()) {
        auto audio = _partner(path, AUDIO_EXTENSIONS);
        if (!audio)
            throw MissingPairError("No audio recording found next to " + name_of(path) + ".\n\nExpected " +
                                   name_of(with_extension(path, ".wav")) + " in the same folder.");
        return {*audio, path};
    }
    auto video = _partner(path, VIDEO_EXTENSIONS);
    if (!video)
        throw MissingPairError("No video found next to " + name_of(path) + ".\n\nExpected " +
                               name_of(with_extension(path, ".avi")) + " in the same folder.");
    return {path, *video};
}

// The suffix replaces the extension, so take.wav and take.flac in one folder share their output
// paths.
fs::path values_path_for(const fs::path& audio_path) { return with_suffix(audio_path, VALUES_SUFFIX); }
fs::path video_path_for(const fs::path& audio_path) { return with_suffix(audio_path, VIDEO_SUFFIX); }
fs::path az_values_path_for(const fs::path& audio_path) { return with_suffix(audio_path, AZ_VALUES_SUFFIX); }
fs::path az_video_path_for(const fs::path& audio_path) { return with_suffix(audio_path, AZ_VIDEO_SUFFIX); }

}  // namespace tarkel::doa_post
