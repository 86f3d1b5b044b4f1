#include "foundation/label_rows.h"

#include "foundation/short_text.h"
#include "foundation/text.h"

namespace tarkel::foundation {

LabelText parse_label_text(std::string_view text) {
    LabelText parsed;
    std::size_t line_number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        ++line_number;
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

        if (strip_unicode(line).empty()) continue;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos || fields.size() == 3) break;
            from = tab + 1;
        }
        const auto start = fields.size() < 3 ? std::nullopt : parse_real(fields[0]);
        const auto stop = fields.size() < 3 ? std::nullopt : parse_real(fields[1]);
        const std::string_view name = fields.size() < 3 ? std::string_view() : strip_unicode(fields[2]);
        if (!start || !stop || name.empty()) {
            ++parsed.other_lines;
            continue;
        }
        parsed.rows.push_back({*start, *stop, std::string(name), line_number});
    }
    return parsed;
}

void DroppedRows::add(std::size_t line, std::string_view why) {
    if (count_++ > 0) return;
    first_line_ = line;
    first_why_ = why;
}

std::string DroppedRows::summary() const {
    if (count_ == 0) return {};
    const std::string at = "line " + std::to_string(first_line_) + ": " + first_why_;
    if (count_ == 1) return "1 row dropped, at " + at;
    return group_thousands(static_cast<std::int64_t>(count_)) + " rows dropped, the first at " + at;
}

}  // namespace tarkel::foundation
