#include "gui/model/transcript_sidecar.h"

#include "foundation/text.h"
#include "gui/model/label_sidecar.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarkel::gui {
namespace {

constexpr std::string_view TRANSCRIPT_SUFFIX = "_transcript.txt";

struct TalkerSentence {
    double start;
    double end;
    std::string text;
};

// Talker content with every tag (an opening bracket up to the next closing one) replaced by a
// blank, then split into words at runs of white space and joined by single blanks. An opening
// bracket without a closing one after it is text, and so is every later one.
std::string talker_words(std::string_view content) {
    std::string untagged;
    for (std::size_t from = 0;;) {
        const std::size_t open = content.find('[', from);
        const std::size_t close = open == std::string_view::npos ? open : content.find(']', open + 1);
        if (close == std::string_view::npos) {
            untagged += content.substr(from);
            break;
        }
        untagged += content.substr(from, open - from);
        untagged += ' ';
        from = close + 1;
    }
    std::u32string words;
    for (char32_t c : foundation::code_points(untagged)) {
        if (!foundation::is_unicode_space(c)) {
            words += c;
        } else if (!words.empty() && words.back() != U' ') {
            words += U' ';
        }
    }
    if (!words.empty() && words.back() == U' ') words.pop_back();
    return foundation::encode_utf8(words);
}

bool is_talker(std::string_view source) {
    return std::find(TRANSCRIPT_TALKERS.begin(), TRANSCRIPT_TALKERS.end(), source) != TRANSCRIPT_TALKERS.end();
}

// Start, end, then text; a sentence with a non-finite time has no place in time and goes last,
// ordered by its text (a NaN would break the ordering).
bool sorts_before(const TalkerSentence& a, const TalkerSentence& b) {
    const bool a_timed = std::isfinite(a.start) && std::isfinite(a.end);
    const bool b_timed = std::isfinite(b.start) && std::isfinite(b.end);
    if (a_timed != b_timed) return a_timed;
    if (!a_timed) return a.text < b.text;
    return std::tie(a.start, a.end, a.text) < std::tie(b.start, b.end, b.text);
}

}  // namespace

std::pair<std::string, std::string> _transcript_label(std::string_view label) {
    const std::size_t colon = label.find(':');
    const std::string_view source = label.substr(0, colon);
    const std::string_view content = colon == std::string_view::npos ? std::string_view() : label.substr(colon + 1);
    return {std::string(foundation::strip_unicode(source)), std::string(foundation::strip_unicode(content))};
}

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
    std::vector<TalkerSentence> sentences;
    for (const LabelRow& row : *rows) {
        const auto [source, content] = _transcript_label(row.name);
        if (!is_talker(source)) continue;
        std::string words = talker_words(content);
        if (!words.empty()) sentences.push_back({row.start, row.end, std::move(words)});
    }
    if (sentences.empty()) return std::nullopt;
    std::stable_sort(sentences.begin(), sentences.end(), sorts_before);

    std::string text;
    for (const TalkerSentence& sentence : sentences) {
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
