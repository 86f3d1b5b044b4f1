#include "dod_calibrator/ubf/product/take.h"

#include "foundation/file_io.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarkel::ubf::take {
namespace {

// The part spans by key, with the tag a part row's name must contain.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PART_TAGS = {
    {{"prefix", "clean prefix"}, {"fadein", "fade-in"}, {"noise", "noise only"}}};

std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::vector<LabelRow> _parse_label_text(std::string_view bytes) {
    const std::string text = foundation::utf8_replace(bytes);
    std::vector<LabelRow> rows;
    for (std::string_view line : foundation::split_lines_unicode(text)) {
        const std::vector<std::string_view> fields = tab_fields(foundation::strip_unicode(line));
        if (fields.size() < 3) continue;
        const std::optional<double> start = foundation::parse_real(fields[0]);
        const std::optional<double> end = foundation::parse_real(fields[1]);
        if (!start || !end) continue;
        rows.push_back({*start, *end, std::string(foundation::strip_unicode(fields[2]))});
    }
    return rows;
}

std::vector<LabelRow> _parse_labels(const std::filesystem::path& path) {
    return _parse_label_text(foundation::read_file(path));
}

std::optional<SpanRows> _standard_spans(std::span<const LabelRow> rows) {
    const auto first = [&](auto&& qualifies) -> const LabelRow* {
        const auto it = std::find_if(rows.begin(), rows.end(), qualifies);
        return it == rows.end() ? nullptr : &*it;
    };
    std::string_view head = STD_LABEL;
    const LabelRow* main = first([](const LabelRow& r) { return r.name == STD_LABEL; });
    if (!main) {
        main = first([](const LabelRow& r) { return r.name.starts_with(OLD_MAIN); });
        head = OLD_PREFIX;
    }
    if (!main) return std::nullopt;
    SpanRows spans;
    spans.set("speech", *main);
    for (const auto& [key, tag] : PART_TAGS) {
        const LabelRow* part = first([&, tag = tag](const LabelRow& r) {
            return r.name.starts_with(head) && r.name.find(tag) != std::string::npos;
        });
        if (part) spans.set(std::string(key), *part);
    }
    return spans;
}

}  // namespace tarkel::ubf::take
