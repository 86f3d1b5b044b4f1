/*
 * Builds a four-dimensional table of complex gains and stores it as a netCDF file, with label
 * variables, a frequency axis and global text attributes. The writer first defines every
 * dimension, variable and attribute, then leaves define mode and fills in the data. Dimension ids
 * and lengths are kept in maps keyed by name, so the stored order can change without touching the
 * gain callback. Any netCDF status other than success becomes a std::runtime_error.
 */
#include "tools/ambisonic_tables/cal_table_writer.h"

#include <netcdf.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tarkel::ambisonics::tables {

namespace {

void check(int status) {
    if (status != NC_NOERR)
        throw std::runtime_error(std::string("writing a calibration table: ") + nc_strerror(status));
}

}  // namespace

// Only the first character of each name counts, so neither may be empty. For "W" from "L" at bin 0
// the code is 8700 + 76 = 8776, giving 68.5625 for the real part and about -9.795 for the
// imaginary one.
std::complex<double> test_gain(const std::string& out, const std::string& in, std::size_t bin) {
    // Within the readers' plausible bound (below 72 in magnitude); the real parts of two entries
    // may meet, never both parts.
    const double code = 100.0 * out.front() + in.front();
    const auto k = static_cast<double>(bin);
    return {code / 128.0 + k / 1024.0, -code / 896.0 + k / 512.0};
}

void write_cal_table(const std::filesystem::path& path, const CalTable& table) {
    int file = 0;
    check(nc_create(path.c_str(), table.classic ? NC_CLOBBER : (NC_CLOBBER | NC_NETCDF4), &file));
    const std::vector<std::string> parts{"real", "imag"};
    const std::map<std::string, const std::vector<std::string>*> labels{
        {"out_channel", &table.outputs}, {"channel", &table.inputs}, {"reim", &parts}};
    // The classic format has no string type, so it forces character rows.
    const bool char_labels = table.char_labels || table.classic;
    std::map<std::string, int> dims;
    std::map<std::string, std::size_t> lengths{{"out_channel", table.outputs.size()},
                                               {"channel", table.inputs.size()},
                                               {"frequency", table.frequencies.size()},
                                               {"reim", 2}};
    for (const auto& [name, length] : lengths) check(nc_def_dim(file, name.c_str(), length, &dims[name]));
    int width = 0;
    if (char_labels) check(nc_def_dim(file, "label_width", 8, &width));
    std::map<std::string, int> coordinates;
    for (const auto& [name, texts] : labels) {
        if (char_labels) {
            const int shape[] = {dims[name], width};
            check(nc_def_var(file, name.c_str(), NC_CHAR, 2, shape, &coordinates[name]));
        } else {
            check(nc_def_var(file, name.c_str(), NC_STRING, 1, &dims[name], &coordinates[name]));
        }
    }
    check(nc_def_var(file, "frequency", NC_DOUBLE, 1, &dims["frequency"], &coordinates["frequency"]));
    int data = 0;
    std::array<int, 4> shape{};
    // Ids follow the map's name order, so the stored order has to be looked up by name.
    for (std::size_t a = 0; a < 4; ++a) shape[a] = dims[table.order[a]];
    check(nc_def_var(file, "filter_matrix", table.float_values ? NC_FLOAT : NC_DOUBLE, 4, shape.data(), &data));
    for (const auto& [name, value] : table.attributes)
        check(nc_put_att_text(file, NC_GLOBAL, name.c_str(), value.size(), value.data()));
    // Classic files accept data only after define mode ends.
    check(nc_enddef(file));

    for (const auto& [name, texts] : labels) {
        if (char_labels) {
            // Shorter labels stay padded with NULs to the width of 8.
            std::vector<char> rows(texts->size() * 8, '\0');
            for (std::size_t i = 0; i < texts->size(); ++i)
                std::copy((*texts)[i].begin(), (*texts)[i].end(), rows.begin() + i * 8);
            check(nc_put_var_text(file, coordinates[name], rows.data()));
        } else {
            std::vector<const char*> pointers;
            for (const std::string& text : *texts) pointers.push_back(text.c_str());
            check(nc_put_var_string(file, coordinates[name], pointers.data()));
        }
    }
    check(nc_put_var_double(file, coordinates["frequency"], table.frequencies.data()));

    // Row-major over the stored order: the last dimension varies fastest.
    std::vector<double> values;
    std::array<std::size_t, 4> index{};
    std::array<std::size_t, 4> extent{};
    for (std::size_t a = 0; a < 4; ++a) extent[a] = lengths[table.order[a]];
    const std::size_t total = extent[0] * extent[1] * extent[2] * extent[3];
    for (std::size_t flat = 0; flat < total; ++flat) {
        std::size_t rest = flat;
        // Peels off the innermost index first. With the default order and extents 3, 3, 321, 2,
        // flat 645 gives reim 1, frequency 1, channel 1, out_channel 0: the imaginary part of L to
        // W at 50 Hz.
        for (std::size_t a = 4; a-- > 0;) {
            index[a] = rest % extent[a];
            rest /= extent[a];
        }
        std::map<std::string, std::size_t> at;
        for (std::size_t a = 0; a < 4; ++a) at[table.order[a]] = index[a];
        const std::complex<double> g =
            table.gain(table.outputs[at["out_channel"]], table.inputs[at["channel"]], at["frequency"]);
        values.push_back(at["reim"] == 0 ? g.real() : g.imag());
    }
    // netCDF converts the doubles when the variable is stored as float.
    check(nc_put_var_double(file, data, values.data()));
    // Closing flushes buffered data, so its status is checked too.
    check(nc_close(file));
}

}  // namespace tarkel::ambisonics::tables
