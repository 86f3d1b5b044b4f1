/*
 * Turns the word and character alignments that scoring.h computes into lists of display spans, and
 * joins such a list into one text. align_words and align_chars each make one scoring call and cut
 * its chunks, half-open index ranges into the two sides, out of the texts to show. The word path
 * first asks _display_words for the texts' own spelling and falls back to normalised words.
 * join_alignment then walks the spans in order through three callbacks, and mark_alignment is that
 * walk with plain-text marks. Nothing is kept between calls.
 */
#include "transcription/alignment.h"

#include "foundation/text.h"
#include "transcription/scoring.h"

namespace tarkel::transcription {
namespace {

// The text split at runs of white space, or at runs of what `is_separator` accepts.
template <class Separator>
std::vector<std::string> split(std::string_view text, Separator is_separator) {
    // Text is taken by code point, so a separator outside ASCII is tested whole and not byte by
    // byte. Runs of separators and those at either end give no empty parts: " a  b" split at
    // spaces gives "a" and "b".
    std::vector<std::string> parts;
    std::u32string part;
    for (const char32_t c : foundation::code_points(text)) {
        if (is_separator(c)) {
            if (!part.empty()) parts.push_back(foundation::encode_utf8(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no separator after it, so the loop leaves it unstored.
    if (!part.empty()) parts.push_back(foundation::encode_utf8(part));
    return parts;
}

// The word-piece class: neither a word character nor the apostrophe.
bool is_piece_separator(char32_t c) { return !(c == U'_' || c == U'\'' || foundation::is_letter_or_number(c)); }

// An empty range gives an empty text, which is how an insert gets its empty ref and a delete its
// empty hyp.
std::string joined(const std::vector<std::string>& items, std::size_t start, std::size_t end) {
    std::string text;
    for (std::size_t i = start; i < end; ++i) text += (i > start ? " " : "") + items[i];
    return text;
}

// Characters start to end, each after the first preceded by a space where the text had one.
std::string char_text(const CharTokens& tokens, std::size_t start, std::size_t end) {
    // A gap before the first character is left out here, because align_chars carries it in the
    // span's sep; adding it in both places would double the space.
    std::u32string text;
    for (std::size_t i = start; i < end; ++i) {
        if (i > start && tokens.spaced[i]) text += U' ';
        text += tokens.chars[i];
    }
    return foundation::encode_utf8(text);
}

}  // namespace

std::string AlignedSpan::repr() const {
    return "AlignedSpan(kind=" + foundation::quoted(kind) + ", ref=" + foundation::quoted(ref) +
           ", hyp=" + foundation::quoted(hyp) + ", sep=" + foundation::quoted(sep) + ")";
}

// Each token is normalised alone and sorted by how many words it yields: none, one or several. The
// list is then checked against the normalisation of the whole text, since a token taken alone need
// not normalise as it does among its neighbours. Any mismatch gives up the whole mapping and not
// just the one word.
std::optional<std::vector<std::string>> _display_words(std::string_view text) {
    const std::vector<std::string> norm = normalized_words(text);
    std::vector<std::string> out;
    for (const std::string& token : split(text, foundation::is_unicode_space)) {
        const std::vector<std::string> words = normalized_words(token);
        if (words.empty()) {
            // Punctuation standing alone stays visible after the word before it; before the
            // first word, and for anything holding a special token, it is dropped.
            if (!out.empty() && token.find("<|") == std::string::npos) out.back() += " " + token;
        } else if (words.size() == 1) {
            out.push_back(token);
        } else {
            std::vector<std::string> pieces;
            // Pieces that normalise to nothing are dropped, as they have no word to stand for; the
            // rest must match the token's words in number, or the pieces could not be paired with
            // them.
            for (std::string& piece : split(token, is_piece_separator))
                if (!normalize_text(piece).empty()) pieces.push_back(std::move(piece));
            if (pieces.size() != words.size()) return std::nullopt;
            out.insert(out.end(), pieces.begin(), pieces.end());
        }
    }
    if (out.size() != norm.size()) return std::nullopt;
    // Equal counts alone could hide a shift, so each shown item must normalise to exactly the one
    // word at its own index.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::vector<std::string> shown = normalized_words(out[i]);
        if (shown.size() != 1 || shown.front() != norm[i]) return std::nullopt;
    }
    return out;
}

std::vector<AlignedSpan> align_words(std::string_view reference, std::string_view hypothesis) {
    const WordAlignment alignment = _process_words(reference, hypothesis);
    // The chunks index into the alignment's word lists, so a display list may replace one only at
    // the same length. Each side is decided by itself: one can show its own spelling while the
    // other shows normalised words.
    auto display = [](std::string_view text, const std::vector<std::string>& words) {
        std::optional<std::vector<std::string>> shown = _display_words(text);
        return shown && shown->size() == words.size() ? std::move(*shown) : words;
    };
    const std::vector<std::string> ref_disp = display(reference, alignment.ref_words);
    const std::vector<std::string> hyp_disp = display(hypothesis, alignment.hyp_words);
    std::vector<AlignedSpan> spans;
    for (const AlignmentChunk& chunk : alignment.result.chunks)
        spans.push_back({chunk.type, joined(ref_disp, chunk.ref_start_idx, chunk.ref_end_idx),
                         joined(hyp_disp, chunk.hyp_start_idx, chunk.hyp_end_idx)});
    return spans;
}

std::vector<AlignedSpan> align_chars(std::string_view reference, std::string_view hypothesis) {
    const CharAlignment alignment = _process_chars(reference, hypothesis);
    const CharTokens& ref = alignment.ref;
    const CharTokens& hyp = alignment.hyp;
    std::vector<AlignedSpan> spans;
    for (const AlignmentChunk& chunk : alignment.result.chunks) {
        const std::size_t rs = chunk.ref_start_idx, re = chunk.ref_end_idx;
        const std::size_t hs = chunk.hyp_start_idx, he = chunk.hyp_end_idx;
        // The heard side decides the gap whenever it has characters.
        const bool spaced = he > hs ? bool(hyp.spaced[hs]) : bool(ref.spaced[rs]);
        AlignedSpan span{chunk.type, char_text(ref, rs, re), char_text(hyp, hs, he), spaced ? " " : ""};
        if (!spans.empty() && spans.back().kind != "equal" && span.kind != "equal" && span.sep.empty()) {
            // The run carries on inside a word: one span for the whole non-equal stretch.
            AlignedSpan& previous = spans.back();
            // An empty sep with heard characters present means only the heard side has no gap
            // here, so the reference may still have one, and it is kept inside the merged text.
            // With no heard characters sep comes from the reference itself, and this is false.
            const bool ref_gap = re > rs && ref.spaced[rs] && !previous.ref.empty();
            std::string ref_text = previous.ref + (ref_gap ? " " : "") + span.ref;
            // No gap test is needed on this side: when the span has heard characters, an empty sep
            // already says that none stands before them.
            std::string hyp_text = previous.hyp + span.hyp;
            // The kind is worked out again from the merged texts: a delete of "a" followed by an
            // insert of "b" becomes one substitute with ref "a" and hyp "b". The merged span keeps
            // the sep of the run's first part.
            const char* kind = !ref_text.empty() && !hyp_text.empty() ? "substitute"
                               : !hyp_text.empty()                    ? "insert"
                                                                      : "delete";
            previous = {kind, std::move(ref_text), std::move(hyp_text), previous.sep};
        } else {
            spans.push_back(std::move(span));
        }
    }
    return spans;
}

std::string join_alignment(const std::vector<AlignedSpan>& spans, const SpanText& equal, const SpanText& heard,
                           const SpanText& expected) {
    std::string text;
    bool first = true;
    for (const AlignedSpan& span : spans) {
        std::string part;
        if (span.kind == "equal") {
            // An equal span shows the heard side, so where the two sides display a matching word
            // differently, the reference's form does not appear.
            part = equal(span.hyp);
        } else {
            // Heard first, then expected, with nothing between them.
            if (!span.hyp.empty()) part += heard(span.hyp);
            if (!span.ref.empty()) part += expected(span.ref);
        }
        // Skipping before `first` is cleared means that leading spans that give nothing do not
        // leave a stray separator in front of the first visible part.
        if (part.empty()) continue;
        if (!first) text += span.sep;
        text += part;
        first = false;
    }
    return text;
}

std::string mark_alignment(const std::vector<AlignedSpan>& spans) {
    return join_alignment(
        spans, [](const std::string& hyp) { return hyp; }, [](const std::string& hyp) { return "{+" + hyp + "+}"; },
        [](const std::string& ref) { return "[-" + ref + "-]"; });
}

}  // namespace tarkel::transcription
