/*
 * Splits a whole text into records in one pass, with a state machine that takes one character at a
 * time and looks one ahead for CR LF. Characters gather in a field, which is moved into the
 * current record, which in turn is moved into the result. A line end must close the field before
 * the record, or the last cell would slip into the next record.
 */
#include "kits/csv_reader.h"

namespace tarkel::kits {

std::vector<std::vector<std::string>> read_csv_records(std::string_view text) {
    // start_field differs from start_record only where a record ends: it still owes an empty cell,
    // so "a," gives two cells and a blank line none.
    enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted };
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    State state = State::start_record;

    auto end_field = [&] {
        record.push_back(std::move(field));
        // A moved-from string has an unspecified value; clearing it makes the next cell start
        // empty.
        field.clear();
    };
    auto end_record = [&] {
        records.push_back(std::move(record));
        record.clear();
        state = State::start_record;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool line_end = c == '\n' || c == '\r';
        if (line_end && state != State::in_quoted) {
            // Left in place, the LF would be met in start_record and add an empty record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (state != State::start_record) end_field();
            end_record();
            continue;
        }
        switch (state) {
            case State::start_record:
            case State::start_field:
                if (c == '"') {
                    state = State::in_quoted;
                } else if (c == ',') {
                    end_field();
                    state = State::start_field;
                } else {
                    field += c;
                    state = State::in_field;
                }
                break;
            case State::in_field:
                if (c == ',') {
                    end_field();
                    state = State::start_field;
                } else {
                    field += c;
                }
                break;
            case State::in_quoted:
                if (c == '"')
                    state = State::quote_in_quoted;
                else
                    field += c;
                break;
            case State::quote_in_quoted:
                if (c == '"') {
                    field += '"';
                    state = State::in_quoted;
                } else if (c == ',') {
                    end_field();
                    state = State::start_field;
                } else {
                    // Later quotes in this cell are plain text: "a"b"c gives ab"c.
                    field += c;
                    state = State::in_field;
                }
                break;
        }
    }
    // After a final line end the state is start_record, so no extra record is added.
    if (state != State::start_record) {
        end_field();
        end_record();
    }
    return records;
}

}  // namespace tarkel::kits
