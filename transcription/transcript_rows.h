#pragma once
#include "foundation/label_rows.h"  // LabelRow, the rows read

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What is said in a recording's transcript sidecar (<stem>_transcript.txt): label rows whose names
// read "<source>: <words>". Every row says when a source plays; the rows of the talker sources
// also say what is said, with bracketed tags ("[breath]") for what is no word. The GUI reads the
// sidecar beside a recording for its reference text and source spans; a batch run given one as
// its reference file scores against its words. Stateless; any thread.
namespace tarkel::transcription {

/// Sources whose rows carry the talker's words, compared exactly with the trimmed source.
inline constexpr std::array<std::string_view, 2> TRANSCRIPT_TALKERS = {"hats", "talker"};

/// A row name split at its first colon into (source, content), both with surrounding white
/// space removed; without a colon the whole name is the source and the content is empty.
[[nodiscard]] std::pair<std::string, std::string> _transcript_label(std::string_view label);

/// One talker row's words with its times in seconds as written.
struct TalkerSentence {
    double start = 0.0;
    double end = 0.0;
    std::string text;
};

/// The words of the talker rows that have any (each tag replaced by a blank, words joined by
/// single blanks), sorted by start, end and text, a row with a non-finite time last.
[[nodiscard]] std::vector<TalkerSentence> talker_sentences(std::span<const foundation::LabelRow> rows);

}  // namespace tarkel::transcription
