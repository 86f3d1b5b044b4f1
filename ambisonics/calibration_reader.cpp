/*
 * Converts a calibration record to named NPZ arrays and back, and holds the run of the process
 * that reads one table. calibration_reader_main() checks its arguments, caps its memory, reads the
 * table and writes the arrays calibration_reply() builds; calibration_from_reply() rebuilds the
 * record from such an archive after checking that its members agree. The two conversions share
 * member names and the real-then-imaginary layout, so a change to one needs the same change in the
 * other. implausible_gain() stands apart from both: it judges the gains, not their shape.
 */
#include "ambisonics/calibration_reader.h"

#include "ambisonics/calibration_table_read.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "foundation/tool_usage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace tarkel::ambisonics {

namespace {

/// The reader's own table sizes: 3 or 4 outputs and inputs, an FFT of at most 65,536 points.
constexpr std::int64_t MAX_NFFT = 65536;

[[noreturn]] void inconsistent(const std::string& what) {
    throw Error("the table reader's reply is inconsistent (" + what + ")");
}

}  // namespace

std::vector<std::pair<std::string, foundation::NpyArray>> calibration_reply(const CalibrationRecord& record) {
    const signal::Shape& shape = record.matrix.shape();
    // Each complex gain becomes two neighbouring doubles, real first, which is why the array gains
    // a last axis of 2: a 3 × 3 × 481 matrix has 4,329 gains and so 8,658 numbers.
    std::vector<double> parts;
    parts.reserve(record.matrix.values().size() * 2);
    for (const std::complex<double> gain : record.matrix.values()) {
        parts.push_back(gain.real());
        parts.push_back(gain.imag());
    }
    const std::vector<std::int64_t> nfft{record.nfft};
    const std::vector<std::int64_t> rate{record.sample_rate};
    std::vector<std::pair<std::string, foundation::NpyArray>> members;
    members.emplace_back("matrix", foundation::NpyArray::from_f8({shape[0], shape[1], shape[2], 2}, parts));
    members.emplace_back("prefilter", foundation::NpyArray::from_f8({record.prefilter.size()}, record.prefilter));
    // The empty shape stores a scalar, which still holds one value, so it passes the size test in
    // calibration_from_reply().
    members.emplace_back("nfft", foundation::NpyArray::from_i8({}, nfft));
    members.emplace_back("sample_rate", foundation::NpyArray::from_i8({}, rate));
    return members;
}

CalibrationRecord calibration_from_reply(const foundation::NpzReader& reply) {
    const foundation::NpyArray matrix = reply.read("matrix");
    const std::vector<std::int64_t> nfft = reply.read("nfft").to_i64();
    const std::vector<std::int64_t> rate = reply.read("sample_rate").to_i64();
    // Comes before nfft[0] and rate[0] are read, since indexing an empty list would be undefined.
    if (nfft.size() != 1 || rate.size() != 1) inconsistent("nfft or sample_rate is not one number");
    // The range must hold before the casts below: a negative count would turn into a huge unsigned
    // bin count.
    if (nfft[0] < 2 || nfft[0] > MAX_NFFT) inconsistent("nfft " + std::to_string(nfft[0]));
    const std::vector<std::size_t>& shape = matrix.shape();
    // A real FFT of n points has n / 2 + 1 bins, so 960 points need 481.
    const auto bins = static_cast<std::size_t>(nfft[0]) / 2 + 1;
    // The axis count is tested first because the later tests index shape[0] to shape[3]. With nfft
    // 960 just {3, 3, 481, 2} and {4, 4, 481, 2} pass.
    if (shape.size() != 4 || shape[0] != shape[1] || (shape[0] != 3 && shape[0] != 4) || shape[2] != bins ||
        shape[3] != 2)
        inconsistent("the matrix does not fit an FFT of " + std::to_string(nfft[0]) + " points");
    const std::vector<double> parts = matrix.to_f64();
    // The last axis is known to be 2 by now, so the parts pair up without a remainder: gain 5
    // comes from parts 10 and 11.
    std::vector<std::complex<double>> gains(parts.size() / 2);
    for (std::size_t n = 0; n < gains.size(); ++n) gains[n] = {parts[2 * n], parts[2 * n + 1]};
    CalibrationRecord record;
    record.matrix =
        signal::NdArray<std::complex<double>>(signal::Shape{shape[0], shape[1], shape[2]}, std::move(gains));
    record.prefilter = reply.read("prefilter").to_f64();
    record.nfft = static_cast<std::int32_t>(nfft[0]);
    record.sample_rate = static_cast<std::int32_t>(rate[0]);
    return record;
}

std::optional<std::string> implausible_gain(const CalibrationRecord& record) {
    const signal::Shape& shape = record.matrix.shape();
    // Names by matrix position, in the order the table reader picks its labels; a 3 × 3 matrix
    // uses the first three of each.
    static constexpr std::array<std::string_view, 4> OUTPUTS{"W", "X", "Y", "Z"};
    static constexpr std::array<std::string_view, 4> INPUTS{"W", "L", "R", "Z"};
    // The nesting decides which gain is reported when several are bad: lowest output, then lowest
    // input, then lowest bin.
    for (std::size_t o = 0; o < shape[0]; ++o)
        for (std::size_t i = 0; i < shape[1]; ++i)
            for (std::size_t k = 0; k < shape[2]; ++k) {
                const std::complex<double> gain = record.matrix(o, i, k);
                // std::abs is the hypotenuse without overflow, so a finite gain past 1e154 still
                // compares by its true size; a NaN part makes it NaN, which the test refuses too.
                const double magnitude = std::abs(gain);
                // The limit applies to the magnitude, not to each part, and is inclusive: 60 + 80i
                // has magnitude 100 and passes, while 80 + 80i, about 113, is refused.
                if (std::isfinite(gain.real()) && std::isfinite(gain.imag()) && magnitude <= MAX_GAIN) continue;
                // Bin 3 at 48,000 Hz and 960 points is 150 Hz. Converting k first keeps the whole
                // expression in floating point, so no fraction is cut off.
                const double hz = static_cast<double>(k) * record.sample_rate / record.nfft;
                return "a gain of magnitude " + foundation::format_g(magnitude) + " from input " +
                       std::string(i < INPUTS.size() ? INPUTS[i] : "?") + " to output " +
                       std::string(o < OUTPUTS.size() ? OUTPUTS[o] : "?") + " at " + foundation::format_g(hz) +
                       " Hz is beyond the plausible " + foundation::format_g(MAX_GAIN);
            }
    return std::nullopt;
}

int calibration_reader_main(int argc, const char* const* argv) {
    const foundation::ToolUsage usage(std::string(CALIBRATION_READER), "usage: " + std::string(CALIBRATION_READER) +
                                                                           " --two|--four <table> <reply.npz>\n");
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // A request for help anywhere among the arguments wins over every complaint about the others.
    if (std::any_of(args.begin(), args.end(), foundation::ToolUsage::asks_for_help)) return usage.help();
    if (args.empty()) return usage.refuse("missing --two|--four");
    const std::string_view option = args.front();
    // The option has to come first; a table path in its place gets the message that names what the
    // option should precede.
    if (option != TWO_OPTION && option != FOUR_OPTION)
        return foundation::ToolUsage::is_option(option)
                   ? usage.unknown_option(option)
                   : usage.refuse("missing --two|--four before " + std::string(option));
    const std::string_view names[] = {"<table>", "<reply.npz>"};
    // The code below uses argv[2] and argv[3] without looking at argc, so it relies on this check
    // having passed.
    if (const auto status = usage.check_positionals(std::span(args).subspan(1), names)) return *status;
    try {
        // Must stay ahead of the read, whose allocations it is there to limit. An allocation that
        // then fails with std::bad_alloc ends in the last handler.
        foundation::cap_data_growth(READER_MEMORY_LIMIT);
        const CalibrationRecord record = read_calibration_table(argv[2], option == FOUR_OPTION);
        foundation::write_npz(argv[3], calibration_reply(record));
        return 0;
    } catch (const CalibrationReadError& error) {
        // Printed without a prefix, because the message already begins with the table's path.
        // Handlers are tried in order, so the general one stays last.
        foundation::write_err(std::string(error.what()) + "\n");
        return READ_ERROR_STATUS;
    } catch (const CalibrationFormatError& error) {
        foundation::write_err(std::string(error.what()) + "\n");
        // A status of its own lets the starting process throw the same kind of error again.
        return FORMAT_ERROR_STATUS;
    } catch (const std::exception& error) {  // the reply could not be written, say
        foundation::write_err(std::string(argv[2]) + ": " +
                              foundation::without_path(foundation::error_text(error), argv[2]) + "\n");
        return READ_ERROR_STATUS;
    }
}

}  // namespace tarkel::ambisonics
