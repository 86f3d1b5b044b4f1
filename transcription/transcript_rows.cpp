#include "transcription/transcript_rows.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarkel::transcription {
namespace {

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

std::vector<TalkerSentence> talker_sentences(std::span<const foundation::LabelRow> rows) {
    std::vector<TalkerSentence> sentences;
    for (const foundation::LabelRow& row : rows) {
        const auto [source, content] = _transcript_label(row.name);
        if (!is_talker(source)) continue;
        std::string words = talker_words(content);
        if (!words.empty()) sentences.push_back({row.start, row.end, std::move(words)});
    }
    std::stable_sort(sentences.begin(), sentences.end(), sorts_before);
    return sentences;
}

}  // namespace tarkel::transcription
