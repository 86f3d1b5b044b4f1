#pragma once
#include "foundation/error.h"  // MissingPairError's base

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// A recording pair: the multichannel audio file and the camera video recorded with it, side by
// side in one folder and named alike. The user may point at either half; resolve_pair finds the
// other one, first spelled exactly like the given file, then by stem and extension compared
// without regard to letter case:
//
//     auto [audio, video] = resolve_pair("/rec/take.avi");   // /rec/take.wav, /rec/take.avi
//     write_doa_values(values_path_for(audio), ...);         // /rec/take_doa.txt
//
// Stems and extensions follow one rule here, not std::filesystem's: the extension runs from the
// last dot of the name to its end, unless that dot is the name's first or last character ("a."
// and ".rc" have none). Only reads the file system; any thread.
namespace tarkel::doa_post {

/// A half of a recording that is missing or cannot be used. Its text is one complete message
/// fit for a dialog (paragraphs separated by a blank line), naming files without their folders.
class MissingPairError : public tarkel::Error {
public:
    using Error::Error;
};

inline constexpr std::string_view VALUES_SUFFIX = "_doa.txt";
inline constexpr std::string_view VIDEO_SUFFIX = "_doa.avi";
inline constexpr std::string_view AZ_VALUES_SUFFIX = "_doa_1d.txt";
inline constexpr std::string_view AZ_VIDEO_SUFFIX = "_doa_1d.avi";
/// The labels of the searches, recorded under "search_grid" in a run's settings.
inline constexpr std::string_view SEARCH_2D_NAME = "2D -- azimuth + elevation (half-sphere)";
inline constexpr std::string_view SEARCH_1D_NAME = "1D -- azimuth only (horizon ring)";
inline constexpr std::string_view SEARCH_2D_SPHERE_NAME = "2D -- azimuth + elevation (sphere)";

/// The video extensions, in order of preference; a path with one of them (any case) is the video.
inline constexpr std::array<std::string_view, 4> VIDEO_EXTENSIONS{".avi", ".mp4", ".mkv", ".mov"};
/// The audio extensions, in order of preference when the audio is searched for.
inline constexpr std::array<std::string_view, 2> AUDIO_EXTENSIONS{".wav", ".flac"};

/// The extension of the path's name by the rule above, dot included; "" when it has none.
[[nodiscard]] std::string extension_of(const std::filesystem::path& path);
/// The path's name without its extension.
[[nodiscard]] std::string stem_of(const std::filesystem::path& path);
/// The path in the same folder named by its stem followed by `extension`.
[[nodiscard]] std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

/// (audio, video), in the form the path was given (neither made absolute nor resolved); the given
/// path is its own half. Throws MissingPairError "NAME doesn't exist.", "No audio recording found
/// next to NAME.\n\nExpected STEM.wav in the same folder." or "No video found next to
/// NAME.\n\nExpected STEM.avi in the same folder."; other file-system errors pass.
[[nodiscard]] std::pair<std::filesystem::path, std::filesystem::path> resolve_pair(const std::filesystem::path& path);

/// The partner of `p` with one of `exts` (lower case, dot included), or none: the exact-case
/// names first, then one sorted listing of the folder compared under Unicode lower-casing.
[[nodiscard]] std::optional<std::filesystem::path> _partner(const std::filesystem::path& p,
                                                            std::span<const std::string_view> exts);

/// The outputs beside a recording: its stem, case as spelled, followed by the suffix.
[[nodiscard]] std::filesystem::path values_path_for(const std::filesystem::path& audio_path);
[[nodiscard]] std::filesystem::path video_path_for(const std::filesystem::path& audio_path);
[[nodiscard]] std::filesystem::path az_values_path_for(const std::filesystem::path& audio_path);
[[nodiscard]] std::filesystem::path az_video_path_for(const std::filesystem::path& audio_path);

}  // namespace tarkel::doa_post
