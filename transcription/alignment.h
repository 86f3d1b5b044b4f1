#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The alignments behind the error rates as spans a reader can look at, and as plain text with
// marks that survives a paste into a mail: "{+heard+}" for what was heard but not expected,
// "[-expected-]" for what was expected but not heard, a substitution as the two side by side.
// The spans come from the same alignment calls score() counts (scoring.h).
//
//     mark_alignment(align_words("the quick fox", "the quack fox"))  // "the {+quack+}[-quick-] fox"
//
// Pure functions; any thread.
namespace tarkel::transcription {

/// One run of a word or character alignment.
struct AlignedSpan {
    /// "equal", "substitute", "delete" or "insert".
    std::string kind;
    /// The reference's display text of the run; empty for an insert.
    std::string ref;
    /// The heard display text of the run; empty for a delete.
    std::string hyp;
    /// What stands before the span: one space between word spans; between character spans one
    /// space where the text had a gap before the run, else nothing.
    std::string sep = " ";

    friend bool operator==(const AlignedSpan&, const AlignedSpan&) = default;
    /// "AlignedSpan(kind='equal', ref='a', hyp='a', sep=' ')".
    [[nodiscard]] std::string repr() const;
};

/// How each word of normalize_text(text) is shown: the user's token with its glued punctuation
/// where a token is one word, its pieces where punctuation splits it, punctuation standing alone
/// appended to the word before. None when the mapping does not come out clean.
[[nodiscard]] std::optional<std::vector<std::string>> _display_words(std::string_view text);

/// The word alignment as spans in the texts' own words (normalised words for a side whose
/// display mapping is not clean). Throws TranscriptionError as score().
[[nodiscard]] std::vector<AlignedSpan> align_words(std::string_view reference, std::string_view hypothesis);

/// The character alignment as spans of normalised text, the texts' gaps put back, neighbouring
/// non-equal runs inside one word merged. Throws TranscriptionError as score().
[[nodiscard]] std::vector<AlignedSpan> align_chars(std::string_view reference, std::string_view hypothesis);

/// What a span's text becomes in a joined alignment.
using SpanText = std::function<std::string(const std::string&)>;

/// The spans as one text: an equal span gives equal(hyp); any other gives heard(hyp) when hyp is
/// not empty, followed by expected(ref) when ref is not empty. Every part but the first is preceded
/// by its span's sep; a span that gives nothing is dropped with its sep. The one joining rule of
/// the plain marks below and the transcription window's coloured ones.
[[nodiscard]] std::string join_alignment(const std::vector<AlignedSpan>& spans, const SpanText& equal,
                                         const SpanText& heard, const SpanText& expected);

/// The spans as text with marks; no spans give the empty text.
[[nodiscard]] std::string mark_alignment(const std::vector<AlignedSpan>& spans);

}  // namespace tarkel::transcription

template <>
struct std::hash<tarkel::transcription::AlignedSpan> {
    std::size_t operator()(const tarkel::transcription::AlignedSpan& span) const noexcept {
        std::size_t h = std::hash<std::string>{}(span.kind);
        for (const std::string* part : {&span.ref, &span.hyp, &span.sep})
            h = h * 1000003u ^ std::hash<std::string>{}(*part);
        return h;
    }
};
