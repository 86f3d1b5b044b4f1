#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::foundation {
class JsonWriter;
}

// Error rates of a transcript against the text that was spoken, on one fixed normalisation and
// one fixed alignment rule, so the numbers compare with numbers measured elsewhere by the same
// rules. The word and character alignments that alignment.h marks up come from the same two
// calls that score() counts, so a mark never contradicts a number.
//
//     TranscriptionScore s = score("the cat sat", "the cat sad");   // s.wer == 100.0 / 3
//
// Everything here is a pure function; any thread may call it.
namespace tarkel::transcription {

/// The form every rate is measured on: full Unicode lower case (not case folding), the model's
/// special tokens "<|...|>" and every character that is neither a word character (a letter, a
/// character with a numeric value, "_") nor white space nor "'" replaced by a space, runs of
/// white space made one space, both ends trimmed. Malformed UTF-8 reads as U+FFFD (no word).
[[nodiscard]] std::string normalize_text(std::string_view text);

/// The words of normalize_text(text): split at its single spaces, none for an empty form.
[[nodiscard]] std::vector<std::string> normalized_words(std::string_view text);

/// One run of an alignment: `type` "equal", "substitute", "delete" or "insert" over the
/// half-open item ranges [ref_start_idx, ref_end_idx) and [hyp_start_idx, hyp_end_idx).
struct AlignmentChunk {
    std::string type;
    std::size_t ref_start_idx = 0;
    std::size_t ref_end_idx = 0;
    std::size_t hyp_start_idx = 0;
    std::size_t hyp_end_idx = 0;
    friend bool operator==(const AlignmentChunk&, const AlignmentChunk&) = default;
};

/// The alignment of one item sequence against another, with its counts and rates (fractions).
struct AlignmentResult {
    double wer = 0.0;  ///< (S + D + I) / (H + S + D)
    double mer = 0.0;  ///< (S + D + I) / (H + S + D + I)
    int hits = 0;
    int substitutions = 0;
    int deletions = 0;
    int insertions = 0;
    /// The chunks in reading order, tiling both sequences; two neighbours never share a type.
    std::vector<AlignmentChunk> chunks;
};

/// The alignment rule, for words and characters alike, over items given as integers (equal items
/// are equal integers): the longest common prefix and then suffix are matched; the middle takes
/// the fewest unit-cost edits, traced back from the end preferring a deletion, then an insertion
/// where the diagonal ties, else a pair; operations of one kind in a row form one chunk. The
/// reference must not be empty.
[[nodiscard]] AlignmentResult align_items(std::span<const int> reference, std::span<const int> hypothesis);

/// What _process_words returns: the word alignment and the words its chunks index.
struct WordAlignment {
    AlignmentResult result;
    std::vector<std::string> ref_words;
    std::vector<std::string> hyp_words;
};

/// The character sequence the character error rate counts: the non-space characters of the
/// normalised text, each flagged when a space stood before it (never the first).
struct CharTokens {
    std::u32string chars;
    std::vector<bool> spaced;
};

/// What _process_chars returns: the character alignment and the two character sequences.
struct CharAlignment {
    AlignmentResult result;
    CharTokens ref;
    CharTokens hyp;
};

/// The word alignment of the normalised texts. Throws TranscriptionError "the reference text is
/// empty after normalization" for a reference without words; an empty hypothesis is zero words.
[[nodiscard]] WordAlignment _process_words(std::string_view reference, std::string_view hypothesis);

/// The character tokens of `text`.
[[nodiscard]] CharTokens _char_tokens(std::string_view text);

/// The character alignment, spacing never counted. Throws as _process_words.
[[nodiscard]] CharAlignment _process_chars(std::string_view reference, std::string_view hypothesis);

/// Whether each of the two alignments score() makes of the raw pair (words, then characters) takes
/// at most `budget` steps, a step being 64 cells of the whole unit-cost table or one cell of its
/// furthest reaches: told from the common ends, the lengths and the items' counts, and where those
/// leave it open by filling the reaches up to the budget, so the answer itself costs time linear in
/// the texts plus at most the budget. A reference without words is no work.
[[nodiscard]] bool alignments_within(std::string_view reference, std::string_view hypothesis, std::size_t budget);

/// The transcription score: rates in percent, unrounded; counts in words, then the character
/// alignment's counts.
struct TranscriptionScore {
    double wer = 0.0;
    double mer = 0.0;
    double wil = 0.0;
    double wip = 0.0;
    int hits = 0;
    int substitutions = 0;
    int deletions = 0;
    int insertions = 0;
    int reference_words = 0;
    int hypothesis_words = 0;
    double cer = 0.0;
    struct Characters {
        int hits = 0;
        int substitutions = 0;
        int deletions = 0;
        int insertions = 0;
        int reference_characters = 0;
        int hypothesis_characters = 0;
        friend bool operator==(const Characters&, const Characters&) = default;
    } characters;

    friend bool operator==(const TranscriptionScore&, const TranscriptionScore&) = default;

    /// The record as the writer's next value: an object of the twelve keys in the order above,
    /// `characters` an object of its six.
    void write_json(foundation::JsonWriter& json) const;
};

/// Scores `hypothesis` against `reference`, both raw. Throws TranscriptionError as _process_words.
[[nodiscard]] TranscriptionScore score(std::string_view reference, std::string_view hypothesis);

}  // namespace tarkel::transcription
