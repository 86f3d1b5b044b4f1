#include "foundation/label_rows.h"

#include "foundation/text.h"

namespace tarkel::foundation {

LabelText parse_label_text(std::string_view text) {
    LabelText parsed;
    for (std::size_t begin = 0; begin < text.size();) {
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
        parsed.rows.push_back({*start, *stop, std::string(name)});
    }
    return parsed;
}

}  // namespace tarkel::foundation
