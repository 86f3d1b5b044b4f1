/*
 * Converts one old binary container to .dod text in memory, tests the result, and only then
 * touches the output path. convert_main() settles the command line, refuses an output that is the
 * input, then reads the container into a record and renders it with to_c(). That text is parsed
 * back and its arrays are compared with the record's before the write, so a failure at an earlier
 * step leaves the output as it was.
 */
#include "calibration/dod_convert.h"

#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "calibration/dod_writer.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/tool_usage.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::calibration {
namespace {

// Bits are compared because operator== would take 0.0 and -0.0 as equal and a NaN as different
// from itself. Two absent arrays match; an absent and an empty one do not.
bool same_bits(const std::optional<FloatArray>& a, const std::optional<FloatArray>& b) {
    if (!a || !b) return !a && !b;
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a->values[i]) != std::bit_cast<std::uint32_t>(b->values[i])) return false;
    }
    return true;
}

}  // namespace

std::string file_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

// For "./a//b/" the parts are ".", "a", "", "b" and "", and the result is "a/b". A ".." is kept as
// written, since folding it away could name another file when a link is involved. An empty path
// gives ".".
std::string normalized_path(std::string_view path) {
    std::string out = path.starts_with('/') ? "/" : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out.empty() ? "." : out;
}

int convert_main(const std::vector<std::string>& args) {
    const foundation::ToolUsage usage("dod_calib", "usage: dod_calib convert <old binary .dod> <out.dod>\n");
    // Help is looked for in every position before the command is judged, so it answers even an
    // otherwise wrong line.
    if (std::any_of(args.begin(), args.end(),
                    [](const std::string& a) { return foundation::ToolUsage::asks_for_help(a); }))
        return usage.help();
    if (args.empty()) return usage.refuse("missing the command convert");
    if (foundation::ToolUsage::is_option(args[0])) return usage.unknown_option(args[0]);
    if (args[0] != "convert") return usage.refuse("unknown command " + args[0]);
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    const std::string_view names[] = {"<old binary .dod>", "<out.dod>"};
    // args[1] and args[2] are read below, so a wrong number of operands has to return here.
    if (const auto status = usage.check_positionals(rest, names)) return *status;
    const std::string& input = args[1];
    const std::string& output = args[2];
    // Written over, the container would be lost to its own conversion: the same file by any path
    // or link, refused before it is read.
    if (foundation::names_one_file(input, output))
        throw DodError("the output " + output + " is the input file; give another path");

    // The container's refusals and the record's checks speak of "the file"; the line names it.
    const auto naming_input = [&](const std::exception& error) {
        return input + ": " + foundation::without_path(error.what(), input);
    };
    // The lambda lets both results be const while errors from decoding and from to_c() share the
    // handlers, which put the input path in front of the message.
    const auto [cal, text] = [&] {
        try {
            Calibration read = from_dod1(foundation::read_file(input), file_stem(input), input);
            std::string written = to_c(read);
            return std::pair(std::move(read), std::move(written));
        } catch (const DodError& error) {
            throw DodError(naming_input(error));
        } catch (const Dod1FormatError& error) {
            throw Dod1FormatError(naming_input(error));
        }
    }();
    // This stands outside the handlers above: the text belongs to the output, so its errors are
    // given that path.
    const Calibration back = parse(text, output);
    const std::pair<const char*, const std::optional<FloatArray> Calibration::*> fields[] = {
        {"w", &Calibration::w},   {"d", &Calibration::d},         {"nb", &Calibration::nb},
        {"eq", &Calibration::eq}, {"kappa", &Calibration::kappa}, {"phi_prior", &Calibration::phi_prior}};
    for (const auto& [name, field] : fields) {
        if (!same_bits(cal.*field, back.*field)) throw DodError(input + ": " + name + " does not round-trip");
    }
    foundation::write_file_atomically(output, text);
    foundation::write_out(normalized_path(input) + " -> " + normalized_path(output) + " (" + cal.name + ", " +
                          std::to_string(cal.nb_channels()) + " capsules)\n");
    return 0;
}

}  // namespace tarkel::calibration
