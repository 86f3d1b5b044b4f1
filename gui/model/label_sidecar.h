#pragma once
#include "foundation/error.h"       // base of the sidecar errors
#include "foundation/file_io.h"     // SIDECAR_MAX_BYTES, the readers' default cap
#include "foundation/label_rows.h"  // LabelRow, the rows it returns
#include "gui/model/audacity_section.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The label sidecar beside a recording: an Audacity label file (start TAB end TAB name per line,
// seconds as decimal text) whose rows mark named spans. Consecutive rows whose names share a
// meaningful prefix ("AGC/THD (77 dB SPL)", "AGC/THD (82 dB SPL)") merge into one section named by
// that prefix ("AGC/THD"); sections come back in the fixed order of a measurement battery.
//
// Names are texts of Unicode code points (foundation/text's rules): every length, prefix and
// comparison here counts code points, never UTF-8 bytes. Nothing is cached: each call finds and
// reads the sidecar afresh. All functions are stateless and may run on any thread; the file-load
// worker reads a recording's sections once its audio is in.
//
//     auto sections = _load_audacity_sections(path, 48000);  // none, or a non-empty list
namespace tarkel::gui {

/// A sidecar whose bytes are not UTF-8: "invalid UTF-8 at byte <n> of <path>". No row of it is used.
class SidecarDecodeError : public Error {
public:
    using Error::Error;
};

/// A time that has no sample index (an infinity, a NaN, or one past 64 bits):
/// "time <t> s of '<name>' has no sample index".
class SidecarValueError : public Error {
public:
    using Error::Error;
};

/// Least length, in code points, of the common name prefix with which a row joins a section.
inline constexpr std::size_t SECTION_LCP_THRESHOLD = 5;

/// The most sections kept from one sidecar: no one picks from a longer Section menu, and a
/// sidecar of a million distinct names once built a million-item menu in a 17 s freeze.
inline constexpr std::size_t MAX_SECTIONS = 10000;

/// The most characters (code points) of a section name: a longer label name is cut there and
/// "…" added as soon as the sidecar is read. The Section drop-down lays out every name whole on
/// the window's thread, and one name of 6 MB held the window 5 s.
inline constexpr std::size_t MAX_SECTION_NAME_CHARS = 1024;

/// One accepted sidecar row (foundation/label_rows.h).
using LabelRow = foundation::LabelRow;

/// Where a section sorts: bucket, then secondary (minus the SNR in bucket 2), then text.
struct SectionSortKey {
    int bucket = 0;
    std::int64_t secondary = 0;
    std::string text;

    friend auto operator<=>(const SectionSortKey&, const SectionSortKey&) = default;
};

/// The path where the recording's sidecar with `suffix` lies or would lie: the file name without
/// its content-hash token, less its final extension, less a trailing "_dut", then `suffix`, in the
/// recording's folder. When nothing is there, the first folder entry (in listing order) whose name
/// without its own token equals that name exactly; otherwise the candidate, which does not exist.
/// A folder that cannot be listed ends the search quietly.
[[nodiscard]] std::filesystem::path _audacity_labels_path_for(const std::filesystem::path& wav_path,
                                                              std::string_view suffix = "_labels.txt");

/// The accepted rows of a label file, in file order (foundation::parse_label_line over its lines,
/// read a block at a time). A file that cannot be opened or read (missing, a folder, no
/// permission, an input/output error) gives no rows. Throws foundation::FileRefusedError, without
/// reading it, for a file that is not a regular one or is larger than `max_bytes`, and
/// SidecarDecodeError when the bytes are not UTF-8.
[[nodiscard]] std::vector<LabelRow> _parse_audacity_label_file(const std::filesystem::path& path,
                                                               std::uint64_t max_bytes = foundation::SIDECAR_MAX_BYTES);

/// The recording's sidecar with `suffix` (_audacity_labels_path_for), or none when there is none:
/// its path is empty or nothing exists there, whatever kind of entry.
[[nodiscard]] std::optional<std::filesystem::path> existing_sidecar(const std::filesystem::path& wav_path,
                                                                    std::string_view suffix = "_labels.txt");

/// The rows of the recording's sidecar with `suffix`, or none when there is no such sidecar
/// (existing_sidecar). Throws as _parse_audacity_label_file.
[[nodiscard]] std::optional<std::vector<LabelRow>> read_sidecar_rows(
    const std::filesystem::path& wav_path, std::string_view suffix,
    std::uint64_t max_bytes = foundation::SIDECAR_MAX_BYTES);

/// The longest leading part, in whole code points, that `a` and `b` share, taken from `a`. Both
/// are well-formed UTF-8, as names are once read.
[[nodiscard]] std::string _longest_common_prefix(std::string_view a, std::string_view b);

/// Whether a common prefix ends at a token boundary: it is empty, or as long as `full_a` or
/// `full_b`, or its last code point is not a letter or number. All three are well-formed UTF-8.
[[nodiscard]] bool _lcp_at_token_boundary(std::string_view lcp, std::string_view full_a, std::string_view full_b);

/// Merges consecutive rows into sections: a row joins while its common prefix with the section's
/// running prefix has at least SECTION_LCP_THRESHOLD code points and ends at a token boundary.
/// A section spans its first row's start to its last row's end (seconds_to_sample) and is named
/// by _clean_section_name of its prefix; the list is stably sorted by _3quest_sort_key. Empty only
/// for no rows. Throws SidecarValueError when a section's start or end has no sample index.
[[nodiscard]] std::vector<AudacitySection> _group_audacity_labels(const std::vector<LabelRow>& rows,
                                                                  std::int64_t sample_rate);

/// The display name of a section: trailing white space removed, then while the last code point is
/// one of " \t-:_/(" that code point and the white space before it; `s` itself when that leaves
/// nothing.
[[nodiscard]] std::string _clean_section_name(std::string_view s);

/// The battery order of a section name (trimmed n, lower-cased l): "standard 3quest" (3), "very
/// low snr 3quest" (5), "low snr 3quest" (4), "360 distractor" (6), "thd test" (7) by prefix of l,
/// each with text n; l without "3quest" (8, text l); any other 3QUEST condition (2, minus the
/// digits of the first "snr = <digits>" in l or 0, text n).
[[nodiscard]] SectionSortKey _3quest_sort_key(std::string_view name);

/// The recording's sections from its "_labels.txt" sidecar: none when there is no sidecar or no
/// row in it is usable; otherwise a non-empty list in battery order. The rows are merged as the
/// file is read, never held together, and of the sections at most MAX_SECTIONS are kept, the first
/// in battery order, with the line "[sections] <sidecar>: more than 10000 sections; the first
/// 10000 kept". Names longer than MAX_SECTION_NAME_CHARS are cut before the rows are merged, with
/// one line for the file on standard error: "[sections] <sidecar>: 1 name longer than 1,024
/// characters, cut there". A row whose time has no sample index is dropped; the others still make
/// their sections, and one line says so: "[sections] <sidecar>: 2 rows dropped, the first at line
/// 3: time nan s of 'Noise A' has no sample index" (foundation::DroppedRows). Throws as
/// _parse_audacity_label_file.
[[nodiscard]] std::optional<std::vector<AudacitySection>> _load_audacity_sections(const std::filesystem::path& wav_path,
                                                                                  std::int64_t sample_rate);

/// The recording's sections as its load attaches them: _load_audacity_sections, with a failure
/// reported as one line on standard error and none returned, so the recording loads without
/// them: "[sections] <sidecar>: not a regular file" or "... larger than 64 MiB" (the sidecar is
/// not read), "[sections] parse failed for <wav_path>: <type>: <message>" for any other failure.
/// The file-load worker calls it, off the GUI thread; any thread.
[[nodiscard]] std::optional<std::vector<AudacitySection>> read_label_sections(const std::filesystem::path& wav_path,
                                                                              std::int64_t sample_rate);

/// `seconds` times `sample_rate` as a double product, to the nearest integer with an exact half
/// going to the even one (1.0000625 s at 8000 Hz is 8000.500000000001, so sample 8001). Negative
/// times give negative indices. Throws SidecarValueError naming `name` when the product is not
/// finite or does not fit 64 bits.
[[nodiscard]] std::int64_t seconds_to_sample(double seconds, std::int64_t sample_rate, std::string_view name);

}  // namespace tarkel::gui
