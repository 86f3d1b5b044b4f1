/*
 * Turns label text into rows: parse_label_text feeds a LineSplitter, whose callback hands each
 * line to parse_label_line and keeps the row or counts the line as other. The splitter carries an
 * unfinished line, a pending CR and the running offset from one feed to the next, so finish must
 * follow the last feed. DroppedRows is a separate tally that callers fill themselves.
 */
#include "foundation/label_rows.h"

#include "foundation/short_text.h"
#include "foundation/text.h"

#include <array>

namespace tarkel::foundation {

LabelLine parse_label_line(std::string_view line, std::size_t number) {
    if (strip_unicode(line).empty()) return {.row = std::nullopt, .blank = true};
    // What follows a third tab is dropped with the rest of the third field.
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    // "1 TAB 2 TAB a TAB b" gives 1, 2 and a; a line with one tab stops at count 2 and is no row.
    for (std::size_t from = 0; count < fields.size();) {
        const std::size_t tab = line.find('\t', from);
        fields[count++] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    if (count < fields.size()) return {};
    const auto start = parse_real(fields[0]);
    const auto stop = parse_real(fields[1]);
    const std::string_view name = strip_unicode(fields[2]);
    if (!start || !stop || name.empty()) return {};
    return {.row = LabelRow{*start, *stop, std::string(name), number}};
}

LabelText parse_label_text(std::string_view text) {
    LabelText parsed;
    LineSplitter lines([&parsed](std::string_view line, std::size_t number, std::uint64_t) {
        LabelLine read = parse_label_line(line, number);
        if (read.row)
            parsed.rows.push_back(std::move(*read.row));
        else if (!read.blank)
            ++parsed.other_lines;
    });
    lines.feed(text);
    lines.finish();
    return parsed;
}

void LineSplitter::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    std::size_t begin = 0;
    // The CR already ended its line, so an LF here only moves the offset. An empty piece returns
    // earlier and leaves the flag for the next one.
    if (after_cr_) {
        after_cr_ = false;
        if (bytes.front() == '\n') {
            begin = 1;
            ++offset_;
        }
    }
    for (;;) {
        const std::size_t end = bytes.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            partial_.append(bytes.substr(begin));
            return;
        }
        const std::string_view piece = bytes.substr(begin, end - begin);
        // A line lying whole in this piece is passed on without a copy; either way the view holds
        // only during the callback.
        if (partial_.empty()) {
            pass_on(piece);
        } else {
            partial_.append(piece);
            pass_on(partial_);
            partial_.clear();
        }
        std::size_t ending = 1;
        if (bytes[end] == '\r') {
            if (end + 1 == bytes.size())
                after_cr_ = true;
            else if (bytes[end + 1] == '\n')
                ending = 2;
        }
        // For "ab CR LF cd", pass_on moves the offset from 0 to 2 and the ending moves it to 4,
        // where "cd" starts.
        offset_ += ending;
        begin = end + ending;
    }
}

// Text that ends in a line break leaves nothing here, so no extra empty line is reported.
void LineSplitter::finish() {
    if (partial_.empty()) return;
    pass_on(partial_);
    partial_.clear();
}

void LineSplitter::pass_on(std::string_view line) {
    // The callback must get the offset before it grows by the line's length.
    on_line_(line, ++number_, offset_);
    offset_ += line.size();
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
