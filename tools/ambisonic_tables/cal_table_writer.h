#pragma once
#include <array>
#include <complex>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Calibration tables written through netCDF-C, in any of the forms the reader takes (or refuses):
// labels and dimensions in any order, labels as strings or character rows, data as double or
// float, netCDF-4 or netCDF-3. The tests write theirs with it, and the build its nominal tables
// (tools/ambisonic_tables).
namespace tarkel::ambisonics::tables {

/// The gain a test table holds from input `in` to output `out` at stored bin `bin`: different for
/// every entry and independent of where the labels are stored, so reordered files read alike;
/// plausible gains, so every reader takes them.
[[nodiscard]] std::complex<double> test_gain(const std::string& out, const std::string& in, std::size_t bin);

struct CalTable {
    std::vector<std::string> outputs{"W", "X", "Y"};
    std::vector<std::string> inputs{"W", "L", "R"};
    /// 321 bins 50 Hz apart (0 .. 16 kHz), as the shipped tables store them.
    std::vector<double> frequencies = [] {
        std::vector<double> f;
        for (int k = 0; k < 321; ++k) f.push_back(50.0 * k);
        return f;
    }();
    /// The data variable's dimensions as stored, outermost first.
    std::array<std::string, 4> order{"out_channel", "channel", "frequency", "reim"};
    bool char_labels = false;
    bool float_values = false;
    /// netCDF-3 (classic) instead of netCDF-4; labels are then character rows.
    bool classic = false;
    std::function<std::complex<double>(const std::string&, const std::string&, std::size_t)> gain = test_gain;
    /// Global text attributes (name, value), written in this order.
    std::vector<std::pair<std::string, std::string>> attributes;
};

/// Writes `table` to `path`; throws std::runtime_error when netCDF refuses.
void write_cal_table(const std::filesystem::path& path, const CalTable& table = {});

}  // namespace tarkel::ambisonics::tables
