/*
 * Finds the cut by scanning lead bytes, and groups a number by slicing its decimal text.
 */
#include "foundation/short_text.h"

namespace tarkel::foundation {

std::string cut_text(std::string_view utf8, std::size_t most) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        // A continuation byte (10xxxxxx) belongs to the code point before it.
        if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
        // Cuts only at the lead byte after the first `most` code points: "abc" with 2 gives "ab…",
        // with 3 stays whole.
        if (seen++ == most) return std::string(utf8.substr(0, at)) + "…";
    }
    return std::string(utf8);
}

std::string group_thousands(std::int64_t number) {
    std::string digits = std::to_string(number);
    const bool negative = !digits.empty() && digits.front() == '-';
    // Dropping the sign as text avoids negating the smallest int64, which would overflow.
    if (negative) digits.erase(0, 1);
    std::string out;
    // The first group has 1 to 3 digits, so no comma leads: 7 digits give 1, 6 give 3.
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.substr(0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) out += "," + digits.substr(i, 3);
    return negative ? "-" + out : out;
}

}  // namespace tarkel::foundation
