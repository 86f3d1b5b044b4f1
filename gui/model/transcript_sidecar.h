#pragma once
#include "ambisonics/ambisonics_types.h"
#include "transcription/transcript_rows.h"  // the rows' reader, its talkers and label split

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The transcript sidecar beside a recording (<stem>_transcript.txt, found by the label sidecar's
// path rule), whose rows transcription/transcript_rows.h reads. Read afresh on every call, so an
// edited sidecar shows at the next one; stateless, any thread. Errors of the row reader
// (SidecarDecodeError) and of the sample conversion (SidecarValueError) reach the caller.
namespace tarkel::gui {

using transcription::_transcript_label;
using transcription::TRANSCRIPT_TALKERS;

/// A stretch of a recording in samples: start, end (exclusive).
using SampleSpan = std::pair<std::int64_t, std::int64_t>;

/// One span per sidecar row, in file order, named by the row's source, its times converted by
/// seconds_to_sample: nothing merged, sorted, clipped or filtered. Empty without a sidecar.
[[nodiscard]] std::vector<ambisonics::SourceSpan> _load_source_spans(const std::filesystem::path& wav_path,
                                                                     std::int64_t sample_rate);

/// What the talker says: the sentences of transcription::talker_sentences, those whose midpoint
/// in samples lies in [span start, span end) when a span is given, joined by single blanks. Absent
/// without a sidecar or when no talker row has words; "" when none falls in the span.
[[nodiscard]] std::optional<std::string> _transcript_text(const std::filesystem::path& wav_path,
                                                          std::optional<SampleSpan> span, std::int64_t sample_rate);

}  // namespace tarkel::gui
