#pragma once
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// A netCDF-4 file open for reading, for the calibration reader: its variables with their
// dimensions, text labels and numbers read whole. This is the one place that talks to netCDF-C,
// which is not thread-safe: an open file holds the module's one lock from its opening to its
// closing, so every netCDF call of the process that goes through here is serialised.
namespace tarkel::ambisonics {

class NcFile {
public:
    struct Variable {
        int id = 0;
        std::string name;
        /// The netCDF type code (NC_DOUBLE, NC_STRING, …).
        int type = 0;
        /// Dimension ids, outermost first.
        std::vector<int> dims;
    };

    /// What netCDF says of an attribute without reading its value.
    struct Attribute {
        std::string name;
        /// The netCDF type code; above NC_STRING for a user-defined type.
        int type = 0;
        /// Values (characters for NC_CHAR).
        std::size_t length = 0;
    };
    /// The id standing for the file itself among attribute owners (NC_GLOBAL).
    static constexpr int GLOBAL = -1;

    /// Opens `path` read-only. Throws CalibrationReadError "<path>: <netCDF's text>" when netCDF
    /// refuses it, and "<path>: not a netCDF-4 (HDF5) file" for a netCDF-3 file.
    explicit NcFile(const std::filesystem::path& path);
    ~NcFile();
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    [[nodiscard]] std::vector<Variable> variables() const;
    /// The attributes of a variable, or of the file for GLOBAL: names, types and lengths only.
    [[nodiscard]] std::vector<Attribute> attributes(int owner) const;
    [[nodiscard]] std::string dimension_name(int dim) const;
    [[nodiscard]] std::size_t dimension_length(int dim) const;
    /// Whether `type` is one of netCDF's own (numbers, characters, strings), not one a file defines.
    [[nodiscard]] static bool is_atomic(int type);
    /// Whether the variable holds numbers of a netCDF atomic type.
    [[nodiscard]] static bool is_numeric(const Variable& variable);
    /// Whether the variable holds text: NC_STRING, or NC_CHAR rows of fixed length.
    [[nodiscard]] static bool is_text(const Variable& variable);
    /// The labels of a one-dimensional NC_STRING variable or of a two-dimensional NC_CHAR one
    /// (each row cut at its first NUL).
    [[nodiscard]] std::vector<std::string> labels(const Variable& variable) const;
    /// Every value of a numeric variable as double, in row-major order of its dimensions.
    [[nodiscard]] std::vector<double> doubles(const Variable& variable) const;
    /// The second value minus the first of a numeric one-dimensional variable of at least two
    /// values, subtracted in the variable's own number type, then taken as double.
    [[nodiscard]] double first_step(const Variable& variable) const;

    /// The path as opened, for messages.
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    /// Throws CalibrationReadError "<path>: <netCDF's text>" for a failed call.
    void check(int status) const;

    std::unique_lock<std::mutex> lock_;
    std::string path_;
    int id_ = -1;
};

}  // namespace tarkel::ambisonics
