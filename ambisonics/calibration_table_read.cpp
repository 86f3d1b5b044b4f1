#include "ambisonics/calibration_table_read.h"

#include "ambisonics/ambisonics_types.h"
#include "ambisonics/nc_file.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarkel::ambisonics {

namespace {

/// The shipped tables have 960 points (50 Hz steps); a step far below that would ask for an FFT
/// grid of gigabytes before anything else is checked.
constexpr double MAX_NFFT = 65536.0;

/// The most values one variable may hold: the shipped tables' largest holds 30,720, and the reader
/// reads a variable whole.
constexpr std::size_t MAX_VALUES = std::size_t{1} << 24;

constexpr std::array<std::string_view, 4> DIMENSIONS{"out_channel", "channel", "frequency", "reim"};

/// A coordinate variable names its own (first) dimension: one-dimensional, or NC_CHAR rows.
bool is_coordinate(const NcFile& file, const NcFile::Variable& variable) {
    return !variable.dims.empty() && file.dimension_name(variable.dims[0]) == variable.name &&
           (variable.dims.size() == 1 || NcFile::is_text(variable));
}

class TableReader {
public:
    explicit TableReader(const std::filesystem::path& path) : file_(path) {}

    CalibrationRecord read(bool four) {
        const std::vector<NcFile::Variable> variables = file_.variables();
        check_declarations(variables);
        std::vector<const NcFile::Variable*> data;
        for (const NcFile::Variable& variable : variables)
            if (!is_coordinate(file_, variable)) data.push_back(&variable);
        if (data.size() != 1) fail("expected one data variable, found " + std::to_string(data.size()));
        const NcFile::Variable& values = *data[0];
        if (!NcFile::is_numeric(values))
            fail("the data variable " + foundation::quoted(values.name) + " is not numeric");

        // Where each of the four dimensions sits among the data variable's, and its length.
        std::vector<std::string> names;
        for (const int dim : values.dims) names.push_back(file_.dimension_name(dim));
        std::array<std::size_t, 4> axis{};
        std::array<std::size_t, 4> length{};
        bool shaped = names.size() == DIMENSIONS.size();
        for (std::size_t d = 0; shaped && d < DIMENSIONS.size(); ++d) {
            const auto at = std::find(names.begin(), names.end(), DIMENSIONS[d]);
            shaped = at != names.end();
            if (shaped) {
                axis[d] = static_cast<std::size_t>(at - names.begin());
                length[d] = file_.dimension_length(values.dims[axis[d]]);
            }
        }
        if (!shaped) {
            std::string listed;
            for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
            fail("the data variable's dimensions are (" + listed + "), not out_channel, channel, frequency and reim");
        }

        const std::vector<std::size_t> outputs =
            pick(variables, "out_channel",
                 four ? std::vector<std::string>{"W", "X", "Y", "Z"} : std::vector<std::string>{"W", "X", "Y"});
        const std::vector<std::size_t> inputs =
            pick(variables, "channel",
                 four ? std::vector<std::string>{"W", "L", "R", "Z"} : std::vector<std::string>{"W", "L", "R"});
        const std::vector<std::size_t> parts = pick(variables, "reim", {"real", "imag"});

        const NcFile::Variable& frequency = coordinate(variables, "frequency");
        if (!NcFile::is_numeric(frequency) || frequency.dims.size() != 1) fail("frequency is not a list of numbers");
        const std::size_t stored = length[2];
        if (stored < 2) fail("fewer than 2 frequencies");
        const double step = file_.first_step(frequency);
        if (!(step > 0.0)) fail("frequency spacing " + foundation::format_g(step) + " is not positive");
        if (!std::isfinite(step)) fail("frequency spacing " + foundation::format_g(step) + " is not finite");
        const double points = std::nearbyint(SAMPLE_RATE / step);
        if (points > MAX_NFFT)
            fail("frequency spacing " + foundation::format_g(step) + " Hz asks for an FFT of " +
                 foundation::format_g(points, 17) + " points, more than " + foundation::format_g(MAX_NFFT));
        const auto nfft = static_cast<std::int32_t>(points);
        const std::size_t bins = static_cast<std::size_t>(nfft) / 2 + 1;

        const std::vector<double> elements = file_.doubles(values);
        // Row-major strides of the data variable as stored, looked up per named dimension.
        std::array<std::size_t, 4> stored_stride{};
        std::size_t stride = 1;
        for (std::size_t a = names.size(); a-- > 0;) {
            const auto d = static_cast<std::size_t>(std::find(axis.begin(), axis.end(), a) - axis.begin());
            stored_stride[d] = stride;
            stride *= length[d];
        }
        CalibrationRecord record;
        record.matrix = signal::NdArray<std::complex<double>>(signal::Shape{outputs.size(), inputs.size(), bins});
        for (std::size_t o = 0; o < outputs.size(); ++o)
            for (std::size_t i = 0; i < inputs.size(); ++i)
                for (std::size_t k = 0; k < bins; ++k) {
                    const std::size_t at = outputs[o] * stored_stride[0] + inputs[i] * stored_stride[1] +
                                           std::min(k, stored - 1) * stored_stride[2];
                    record.matrix(o, i, k) = {elements[at + parts[0] * stored_stride[3]],
                                              elements[at + parts[1] * stored_stride[3]]};
                }
        record.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
        record.nfft = nfft;
        record.sample_rate = SAMPLE_RATE;
        return record;
    }

private:
    /// What the read is about to touch, checked first through what netCDF says of it (no value
    /// read): an attribute of a type of the file's own making, whose values lie in the heap a
    /// mutated table corrupts, or a variable asking for more values than any table holds, refuses
    /// the file before a value is read.
    void check_declarations(const std::vector<NcFile::Variable>& variables) const {
        std::vector<int> owners{NcFile::GLOBAL};
        for (const NcFile::Variable& variable : variables) owners.push_back(variable.id);
        for (const int owner : owners)
            for (const NcFile::Attribute& attribute : file_.attributes(owner))
                if (!NcFile::is_atomic(attribute.type))
                    fail("the attribute " + foundation::quoted(attribute.name) + " has a type of the file's own");
        for (const NcFile::Variable& variable : variables) {
            std::size_t values = 1;
            for (const int dim : variable.dims) {
                const std::size_t length = file_.dimension_length(dim);
                values = length != 0 && values > MAX_VALUES / length ? MAX_VALUES + 1 : values * length;
            }
            if (values > MAX_VALUES)
                fail("the variable " + foundation::quoted(variable.name) + " holds more than " +
                     std::to_string(MAX_VALUES) + " values");
        }
    }

    [[noreturn]] void fail(const std::string& what) const { throw CalibrationFormatError(file_.path() + ": " + what); }

    const NcFile::Variable& coordinate(const std::vector<NcFile::Variable>& variables,
                                       std::string_view dimension) const {
        for (const NcFile::Variable& variable : variables)
            if (variable.name == dimension && is_coordinate(file_, variable)) return variable;
        fail(std::string(dimension) + " has no coordinate variable");
    }

    /// The positions along `dimension` of `wanted`, in that order, picked from its text labels.
    std::vector<std::size_t> pick(const std::vector<NcFile::Variable>& variables, std::string_view dimension,
                                  const std::vector<std::string>& wanted) const {
        const NcFile::Variable& labels_variable = coordinate(variables, dimension);
        if (!NcFile::is_text(labels_variable)) fail(std::string(dimension) + " has no text labels");
        const std::vector<std::string> labels = file_.labels(labels_variable);
        std::vector<std::size_t> positions;
        for (const std::string& label : wanted) {
            const auto at = std::find(labels.begin(), labels.end(), label);
            if (at == labels.end()) fail(std::string(dimension) + " has no label " + foundation::quoted(label));
            positions.push_back(static_cast<std::size_t>(at - labels.begin()));
        }
        return positions;
    }

    NcFile file_;
};

}  // namespace

CalibrationRecord read_calibration_table(const std::filesystem::path& path, bool four) {
    return TableReader(path).read(four);
}

}  // namespace tarkel::ambisonics
