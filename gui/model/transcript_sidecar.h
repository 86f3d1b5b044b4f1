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
// path rule), whose rows transcription/transcript_rows.h reads. Found and looked at afresh on
// every call, so an edited sidecar shows at the next one; a sidecar larger than
// foundation::TRANSCRIPT_MAX_BYTES is refused unread. Any thread: each call reads the file on the
// caller's thread, so the window's callers call from a worker. Errors of the row reader
// (SidecarDecodeError, foundation::FileRefusedError) and of the sample conversion
// (SidecarValueError) reach the caller.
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
///
/// The sentences of the last few sidecars read are kept by the file's path, identity (device and
/// inode), size and modification and change times, so a section change or an Update pays only the
/// selection, and a sidecar changed in any of these is read again.
[[nodiscard]] std::optional<std::string> _transcript_text(const std::filesystem::path& wav_path,
                                                          std::optional<SampleSpan> span, std::int64_t sample_rate);

}  // namespace tarkel::gui
