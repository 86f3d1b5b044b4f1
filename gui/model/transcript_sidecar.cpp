#include "gui/model/transcript_sidecar.h"

#include "gui/model/label_sidecar.h"

namespace tarkel::gui {
namespace {

constexpr std::string_view TRANSCRIPT_SUFFIX = "_transcript.txt";

}  // namespace

std::vector<ambisonics::SourceSpan> _load_source_spans(const std::filesystem::path& wav_path,
                                                       std::int64_t sample_rate) {
    std::vector<ambisonics::SourceSpan> spans;
    const auto rows = read_sidecar_rows(wav_path, TRANSCRIPT_SUFFIX);
    if (!rows) return spans;
    for (const LabelRow& row : *rows) {
        std::string source = _transcript_label(row.name).first;
        const std::int64_t start = seconds_to_sample(row.start, sample_rate, source);
        const std::int64_t end = seconds_to_sample(row.end, sample_rate, source);
        spans.emplace_back(std::move(source), start, end);
    }
    return spans;
}

std::optional<std::string> _transcript_text(const std::filesystem::path& wav_path, std::optional<SampleSpan> span,
                                            std::int64_t sample_rate) {
    const auto rows = read_sidecar_rows(wav_path, TRANSCRIPT_SUFFIX);
    if (!rows) return std::nullopt;
    const std::vector<transcription::TalkerSentence> sentences = transcription::talker_sentences(*rows);
    if (sentences.empty()) return std::nullopt;

    std::string text;
    for (const transcription::TalkerSentence& sentence : sentences) {
        if (span) {
            // A sentence belongs to the span holding its middle, unrounded; a non-finite
            // midpoint lies in no span.
            const double midpoint = (sentence.start + sentence.end) / 2.0 * static_cast<double>(sample_rate);
            if (!(midpoint >= static_cast<double>(span->first) && midpoint < static_cast<double>(span->second)))
                continue;
        }
        if (!text.empty()) text += ' ';
        text += sentence.text;
    }
    return text;
}

}  // namespace tarkel::gui
