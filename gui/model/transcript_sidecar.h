#pragma once
#include "ambisonics/ambisonics_types.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The transcript sidecar beside a recording (<stem>_transcript.txt, found by the label sidecar's
// path rule): label rows whose names read "<source>: <words>". Every row says when a source plays;
// the rows of the talker sources also say what is said, with bracketed tags ("[breath]") for what
// is no word. Read afresh on every call, so an edited sidecar shows at the next one; stateless,
// any thread. Errors of the row reader (SidecarDecodeError) and of the sample conversion
// (SidecarValueError) reach the caller.
namespace tarkel::gui {

/// Sources whose rows carry the talker's words, compared exactly with the trimmed source.
inline constexpr std::array<std::string_view, 2> TRANSCRIPT_TALKERS = {"hats", "talker"};

/// A stretch of a recording in samples: start, end (exclusive).
using SampleSpan = std::pair<std::int64_t, std::int64_t>;

/// A row name split at its first colon into (source, content), both with surrounding white
/// space removed; without a colon the whole name is the source and the content is empty.
[[nodiscard]] std::pair<std::string, std::string> _transcript_label(std::string_view label);

/// One span per sidecar row, in file order, named by the row's source, its times converted by
/// seconds_to_sample: nothing merged, sorted, clipped or filtered. Empty without a sidecar.
[[nodiscard]] std::vector<ambisonics::SourceSpan> _load_source_spans(const std::filesystem::path& wav_path,
                                                                     std::int64_t sample_rate);

/// What the talker says: the words of the talker rows (each tag replaced by a blank, words joined
/// by single blanks), sorted by start, end and text (a row with a non-finite time last), those
/// whose midpoint in samples lies in [span start, span end) when a span is given, joined by
/// single blanks. Absent without a sidecar or when no talker row has words; "" when none falls in
/// the span.
[[nodiscard]] std::optional<std::string> _transcript_text(const std::filesystem::path& wav_path,
                                                          std::optional<SampleSpan> span, std::int64_t sample_rate);

}  // namespace tarkel::gui
