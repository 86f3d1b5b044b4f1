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
#include <limits>
#include <system_error>
#include <utility>

namespace tarkel::gui {
namespace fs = std::filesystem;
namespace {

constexpr std::u32string_view SNR_WORD = U"snr";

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

std::vector<LabelRow> _parse_audacity_label_file(const fs::path& path) {
    std::string bytes;
    try {
        bytes = foundation::read_regular_file(path, foundation::SIDECAR_MAX_BYTES);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    std::size_t bad_offset = 0;
    if (!foundation::is_valid_utf8(bytes, &bad_offset))
        throw SidecarDecodeError("invalid UTF-8 at byte " + std::to_string(bad_offset) + " of " +
                                 foundation::utf8_replace(path.string()));

    return foundation::parse_label_text(bytes).rows;
}

std::optional<std::vector<LabelRow>> read_sidecar_rows(const fs::path& wav_path, std::string_view suffix) {
    const fs::path path = _audacity_labels_path_for(wav_path, suffix);
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) return std::nullopt;
    return _parse_audacity_label_file(path);
}

std::string _longest_common_prefix(std::string_view a, std::string_view b) {
    const std::u32string left = foundation::code_points(a), right = foundation::code_points(b);
    const auto [end, ignored] = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    return foundation::encode_utf8(std::u32string_view(left).substr(0, static_cast<std::size_t>(end - left.begin())));
}

bool _lcp_at_token_boundary(std::string_view lcp, std::string_view full_a, std::string_view full_b) {
    const std::u32string prefix = foundation::code_points(lcp);
    if (prefix.empty()) return true;
    if (prefix.size() == foundation::code_points(full_a).size() ||
        prefix.size() == foundation::code_points(full_b).size())
        return true;
    return !foundation::is_letter_or_number(prefix.back());
}

std::vector<AudacitySection> _group_audacity_labels(const std::vector<LabelRow>& rows, std::int64_t sample_rate) {
    std::vector<AudacitySection> sections;
    if (rows.empty()) return sections;
    struct Group {
        std::string prefix;
        double start;
        double end;
    };
    const auto close = [&](const Group& group) {
        std::string name = _clean_section_name(group.prefix);
        const std::int64_t start = seconds_to_sample(group.start, sample_rate, name);
        const std::int64_t end = seconds_to_sample(group.end, sample_rate, name);
        sections.push_back({std::move(name), start, end});
    };
    Group group{rows.front().name, rows.front().start, rows.front().end};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const LabelRow& row = rows[i];
        std::string prefix = _longest_common_prefix(group.prefix, row.name);
        const bool boundary = _lcp_at_token_boundary(prefix, group.prefix, row.name);
        if (boundary && foundation::code_points(prefix).size() >= SECTION_LCP_THRESHOLD) {
            group.prefix = std::move(prefix);
            group.end = row.end;
        } else {
            close(group);
            group = {row.name, row.start, row.end};
        }
    }
    close(group);

    std::vector<std::pair<SectionSortKey, AudacitySection>> keyed;
    keyed.reserve(sections.size());
    for (auto& section : sections) keyed.emplace_back(_3quest_sort_key(section.name), std::move(section));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    sections.clear();
    for (auto& [key, section] : keyed) sections.push_back(std::move(section));
    return sections;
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
    auto rows = read_sidecar_rows(wav_path, "_labels.txt");
    if (!rows || rows->empty()) return std::nullopt;
    const auto report = [&](const std::string& what) {
        foundation::write_err("[sections] " + _audacity_labels_path_for(wav_path).string() + ": " + what + "\n");
    };
    // Cut before anything else reads a name, the lines below included.
    std::size_t cut = 0;
    for (LabelRow& row : *rows) {
        std::string name = foundation::cut_text(row.name, MAX_SECTION_NAME_CHARS);
        if (name == row.name) continue;
        row.name = std::move(name);
        ++cut;
    }
    if (cut > 0)
        report((cut == 1 ? "1 name" : foundation::group_thousands(static_cast<std::int64_t>(cut)) + " names") +
               " longer than " + foundation::group_thousands(static_cast<std::int64_t>(MAX_SECTION_NAME_CHARS)) +
               " characters, cut there");
    // A row whose time has no sample index goes alone: the others still make their sections.
    foundation::DroppedRows dropped;
    std::erase_if(*rows, [&](const LabelRow& row) {
        try {
            (void)seconds_to_sample(row.start, sample_rate, row.name);
            (void)seconds_to_sample(row.end, sample_rate, row.name);
            return false;
        } catch (const SidecarValueError& error) {
            dropped.add(row.line, error.what());
            return true;
        }
    });
    if (dropped.count() > 0) report(dropped.summary());
    if (rows->empty()) return std::nullopt;
    auto sections = _group_audacity_labels(*rows, sample_rate);
    if (sections.empty()) return std::nullopt;
    return sections;
}

std::optional<std::vector<AudacitySection>> read_label_sections(const fs::path& wav_path, std::int64_t sample_rate) {
    std::optional<std::vector<AudacitySection>> sections;
    try {
        sections = _load_audacity_sections(wav_path, sample_rate);
    } catch (const foundation::FileRefusedError& refused) {
        foundation::write_err("[sections] " + std::string(refused.what()) + "\n");
        return std::nullopt;
    } catch (const std::exception& error) {
        foundation::write_err("[sections] parse failed for " + wav_path.string() + ": " +
                              foundation::describe_error(error) + "\n");
        return std::nullopt;
    }
    if (sections && sections->size() > MAX_SECTIONS) {
        sections->resize(MAX_SECTIONS);
        foundation::write_err("[sections] " + _audacity_labels_path_for(wav_path).string() + ": more than " +
                              std::to_string(MAX_SECTIONS) + " sections; the first " + std::to_string(MAX_SECTIONS) +
                              " kept\n");
    }
    return sections;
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
