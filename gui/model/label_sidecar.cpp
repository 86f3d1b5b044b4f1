#include "gui/model/label_sidecar.h"

#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/label_rows.h"
#include "foundation/short_text.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "samples/sample_library.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

namespace tarkel::gui {
namespace fs = std::filesystem;
namespace {

constexpr std::u32string_view SNR_WORD = U"snr";

// The rows of a label file are compared with the section they may join, a million of them in a
// large one, so the names are measured in their UTF-8 bytes, which a character's continuation
// bytes (10xxxxxx) tell apart, rather than decoded.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
std::size_t code_point_count(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char byte) { return !is_continuation(byte); }));
}

void strip_end(std::u32string& text) {
    while (!text.empty() && foundation::is_unicode_space(text.back())) text.pop_back();
}

// The stem of a file name: less its final extension, the last point and what follows, unless
// that point is the name's first or last character.
std::string name_stem(const std::string& name) {
    const std::size_t point = name.rfind('.');
    if (point == std::string::npos || point == 0 || point + 1 == name.size()) return name;
    return name.substr(0, point);
}

// The digits of the first "snr", optional white space, "=", optional white space and one or more
// decimal digits (any script) in `lowered`, as an integer (saturated); 0 when there is none.
std::int64_t snr_of(std::string_view lowered) {
    const std::u32string text = foundation::code_points(lowered);
    for (std::size_t at = text.find(SNR_WORD); at != std::u32string::npos; at = text.find(SNR_WORD, at + 1)) {
        std::size_t i = at + SNR_WORD.size();
        while (i < text.size() && foundation::is_unicode_space(text[i])) ++i;
        if (i == text.size() || text[i] != U'=') continue;
        ++i;
        while (i < text.size() && foundation::is_unicode_space(text[i])) ++i;
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (int digit = 0; i < text.size() && (digit = foundation::decimal_digit_value(text[i])) >= 0; ++i, ++digits) {
            constexpr auto max = std::numeric_limits<std::int64_t>::max();
            value = value > (max - digit) / 10 ? max : value * 10 + digit;
        }
        if (digits > 0) return value;
    }
    return 0;
}

// Reads the label file at `path` a block at a time and hands each row to `on_row` as its line
// ends, so a reader keeps only the rows it wants. Every line is checked as UTF-8 on the way: no
// byte of a line ending stands inside a character, so line by line is the whole file's check.
// Throws as _parse_audacity_label_file, a file-system error included.
void read_label_rows(const fs::path& path, std::uint64_t max_bytes, const std::function<void(LabelRow)>& on_row) {
    foundation::LineSplitter lines([&](std::string_view line, std::size_t number, std::uint64_t offset) {
        std::size_t bad_offset = 0;
        if (!foundation::is_valid_utf8(line, &bad_offset))
            throw SidecarDecodeError("invalid UTF-8 at byte " + std::to_string(offset + bad_offset) + " of " +
                                     foundation::utf8_replace(path.string()));
        if (std::optional<LabelRow> row = foundation::parse_label_line(line, number).row) on_row(std::move(*row));
    });
    foundation::read_regular_file_blocks(path, max_bytes, [&lines](std::string_view block) { lines.feed(block); });
    lines.finish();
}

// Rows merged into sections as they come (the rule of _group_audacity_labels), of which it keeps
// the first `most` in battery order: a sidecar of a million rows costs the sections it gives, not
// its rows.
class SectionGrouper {
public:
    SectionGrouper(std::int64_t sample_rate, std::size_t most) : sample_rate_(sample_rate), most_(most) {}

    void add(const LabelRow& row) {
        if (!group_) {
            group_ = Group{row.name, row.start, row.end};
            return;
        }
        std::string prefix = _longest_common_prefix(group_->prefix, row.name);
        const bool boundary = _lcp_at_token_boundary(prefix, group_->prefix, row.name);
        if (boundary && code_point_count(prefix) >= SECTION_LCP_THRESHOLD) {
            group_->prefix = std::move(prefix);
            group_->end = row.end;
        } else {
            close();
            group_ = Group{row.name, row.start, row.end};
        }
    }

    /// The kept sections in battery order, ties in the order they were closed.
    [[nodiscard]] std::vector<AudacitySection> finish() {
        if (group_) close();
        group_.reset();
        std::sort(kept_.begin(), kept_.end());
        std::vector<AudacitySection> sections;
        sections.reserve(kept_.size());
        for (Kept& kept : kept_) sections.push_back(std::move(kept.section));
        kept_.clear();
        return sections;
    }
    /// The sections made, kept or not.
    [[nodiscard]] std::size_t made() const { return made_; }

private:
    struct Group {
        std::string prefix;
        double start;
        double end;
    };
    struct Kept {
        SectionSortKey key;
        std::size_t order;  // when it was closed: the stable sort's tie-break
        AudacitySection section;
        friend bool operator<(const Kept& a, const Kept& b) {
            return a.key < b.key || (a.key == b.key && a.order < b.order);
        }
    };

    void close() {
        std::string name = _clean_section_name(group_->prefix);
        const std::int64_t start = seconds_to_sample(group_->start, sample_rate_, name);
        const std::int64_t end = seconds_to_sample(group_->end, sample_rate_, name);
        Kept next{_3quest_sort_key(name), made_++, {std::move(name), start, end}};
        // Past `most`, a heap with the last kept section on top: a section before it takes its place.
        if (kept_.size() < most_) {
            kept_.push_back(std::move(next));
            if (kept_.size() == most_) std::make_heap(kept_.begin(), kept_.end());
        } else if (most_ > 0 && next < kept_.front()) {
            std::pop_heap(kept_.begin(), kept_.end());
            kept_.back() = std::move(next);
            std::push_heap(kept_.begin(), kept_.end());
        }
    }

    std::int64_t sample_rate_;
    std::size_t most_;
    std::optional<Group> group_;
    std::vector<Kept> kept_;
    std::size_t made_ = 0;
};

}  // namespace

fs::path _audacity_labels_path_for(const fs::path& wav_path, std::string_view suffix) {
    std::string stem = name_stem(samples::strip_hash_token(wav_path.filename().string()));
    if (stem.ends_with("_dut")) stem.resize(stem.size() - 4);
    const std::string sidecar_name = stem + std::string(suffix);
    const fs::path folder = wav_path.parent_path();
    const fs::path candidate = folder / sidecar_name;
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate;

    // Published clips and their sidecars carry tokens of their own, so a clip's sidecar may differ
    // from the expected name by its token alone.
    fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (samples::strip_hash_token(name) == sidecar_name) return folder / name;
    }
    return candidate;
}

std::vector<LabelRow> _parse_audacity_label_file(const fs::path& path, std::uint64_t max_bytes) {
    std::vector<LabelRow> rows;
    try {
        read_label_rows(path, max_bytes, [&rows](LabelRow row) { rows.push_back(std::move(row)); });
    } catch (const fs::filesystem_error&) {
        return {};
    }
    return rows;
}

std::optional<fs::path> existing_sidecar(const fs::path& wav_path, std::string_view suffix) {
    fs::path path = _audacity_labels_path_for(wav_path, suffix);
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) return std::nullopt;
    return path;
}

std::optional<std::vector<LabelRow>> read_sidecar_rows(const fs::path& wav_path, std::string_view suffix,
                                                       std::uint64_t max_bytes) {
    const std::optional<fs::path> path = existing_sidecar(wav_path, suffix);
    if (!path) return std::nullopt;
    return _parse_audacity_label_file(*path, max_bytes);
}

std::string _longest_common_prefix(std::string_view a, std::string_view b) {
    // Byte by byte: two UTF-8 texts share a character exactly when they share its bytes, so the
    // first byte that differs lies in the first character they do not share.
    const auto [end, ignored] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    auto shared = static_cast<std::size_t>(end - a.begin());
    while (shared > 0 && shared < a.size() && is_continuation(a[shared])) --shared;
    return std::string(a.substr(0, shared));
}

bool _lcp_at_token_boundary(std::string_view lcp, std::string_view full_a, std::string_view full_b) {
    if (lcp.empty()) return true;
    const std::size_t length = code_point_count(lcp);
    if (length == code_point_count(full_a) || length == code_point_count(full_b)) return true;
    std::size_t last = lcp.size() - 1;
    while (last > 0 && is_continuation(lcp[last])) --last;
    const std::u32string character = foundation::code_points(lcp.substr(last));
    return !foundation::is_letter_or_number(character.back());
}

std::vector<AudacitySection> _group_audacity_labels(const std::vector<LabelRow>& rows, std::int64_t sample_rate) {
    SectionGrouper grouper(sample_rate, rows.size());
    for (const LabelRow& row : rows) grouper.add(row);
    return grouper.finish();
}

std::string _clean_section_name(std::string_view s) {
    static constexpr std::u32string_view TRAILING = U" \t-:_/(";
    std::u32string text = foundation::code_points(s);
    strip_end(text);
    while (!text.empty() && TRAILING.find(text.back()) != std::u32string_view::npos) {
        text.pop_back();
        strip_end(text);
    }
    return text.empty() ? std::string(s) : foundation::encode_utf8(text);
}

SectionSortKey _3quest_sort_key(std::string_view name) {
    const std::string trimmed(foundation::strip_unicode(name));
    std::string lowered = foundation::lower_unicode(trimmed);
    static constexpr std::pair<std::string_view, int> PREFIX_BUCKETS[] = {
        {"standard 3quest", 3}, {"very low snr 3quest", 5}, {"low snr 3quest", 4}, {"360 distractor", 6},
        {"thd test", 7},
    };
    for (const auto& [prefix, bucket] : PREFIX_BUCKETS)
        if (lowered.starts_with(prefix)) return {bucket, 0, trimmed};
    if (lowered.find("3quest") == std::string::npos) return {8, 0, std::move(lowered)};
    return {2, -snr_of(lowered), trimmed};
}

std::optional<std::vector<AudacitySection>> _load_audacity_sections(const fs::path& wav_path,
                                                                    std::int64_t sample_rate) {
    const std::optional<fs::path> found = existing_sidecar(wav_path);
    if (!found) return std::nullopt;
    const fs::path& path = *found;
    std::size_t rows = 0;
    std::size_t cut = 0;
    foundation::DroppedRows dropped;
    SectionGrouper grouper(sample_rate, MAX_SECTIONS);
    try {
        read_label_rows(path, foundation::SIDECAR_MAX_BYTES, [&](LabelRow row) {
            ++rows;
            // Cut before anything else reads a name, the lines below included; only a name of more
            // bytes than the cut's characters can be longer.
            if (row.name.size() > MAX_SECTION_NAME_CHARS) {
                std::string name = foundation::cut_text(row.name, MAX_SECTION_NAME_CHARS);
                if (name != row.name) {
                    row.name = std::move(name);
                    ++cut;
                }
            }
            // A row whose time has no sample index goes alone: the others still make their sections.
            try {
                (void)seconds_to_sample(row.start, sample_rate, row.name);
                (void)seconds_to_sample(row.end, sample_rate, row.name);
            } catch (const SidecarValueError& refused) {
                dropped.add(row.line, refused.what());
                return;
            }
            grouper.add(row);
        });
    } catch (const fs::filesystem_error& error) {
        // A sidecar that cannot be read (a folder of its name, one the user may not read) has no
        // rows, and says why, as one that is no regular file does.
        foundation::write_err("[sections] " + path.string() + ": " + error.code().message() + "\n");
        return std::nullopt;
    }
    if (rows == 0) return std::nullopt;
    const auto report = [&](const std::string& what) {
        foundation::write_err("[sections] " + path.string() + ": " + what + "\n");
    };
    if (cut > 0)
        report((cut == 1 ? "1 name" : foundation::group_thousands(static_cast<std::int64_t>(cut)) + " names") +
               " longer than " + foundation::group_thousands(static_cast<std::int64_t>(MAX_SECTION_NAME_CHARS)) +
               " characters, cut there");
    if (dropped.count() > 0) report(dropped.summary());
    std::vector<AudacitySection> sections = grouper.finish();
    if (sections.empty()) return std::nullopt;
    if (grouper.made() > MAX_SECTIONS)
        report("more than " + std::to_string(MAX_SECTIONS) + " sections; the first " + std::to_string(MAX_SECTIONS) +
               " kept");
    return sections;
}

std::optional<std::vector<AudacitySection>> read_label_sections(const fs::path& wav_path, std::int64_t sample_rate) {
    try {
        return _load_audacity_sections(wav_path, sample_rate);
    } catch (const foundation::FileRefusedError& refused) {
        foundation::write_err("[sections] " + std::string(refused.what()) + "\n");
    } catch (const std::exception& error) {
        foundation::write_err("[sections] parse failed for " + wav_path.string() + ": " +
                              foundation::describe_error(error) + "\n");
    }
    return std::nullopt;
}

std::int64_t seconds_to_sample(double seconds, std::int64_t sample_rate, std::string_view name) {
    // nearbyint under the default rounding mode sends an exact half to the even neighbour.
    const double index = std::nearbyint(seconds * static_cast<double>(sample_rate));
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(index >= -limit && index < limit))
        throw SidecarValueError("time " + foundation::repr_real(seconds) + " s of " + foundation::quoted(name) +
                                " has no sample index");
    return static_cast<std::int64_t>(index);
}

}  // namespace tarkel::gui
