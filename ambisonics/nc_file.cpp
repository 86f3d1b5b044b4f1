/*
 * Wraps netCDF-C calls in an object that holds the library lock, opens the file and closes it
 * again at the end of its life. Each status passes through check(), which turns a failure into an
 * exception carrying the path. Callers start from variables(), whose records supply the id, type
 * and dimension ids that the type tests, labels(), doubles() and first_step() work from.
 */
#include "ambisonics/nc_file.h"

#include "ambisonics/calibration_table.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarkel::ambisonics {

namespace {

/// netCDF-C keeps global state (its open-file list, the HDF5 library's) without locking.
std::mutex& netcdf_lock() {
    // The mutex is not recursive, so a thread must destroy one NcFile before it constructs
    // another.
    static std::mutex lock;
    return lock;
}

// HDF5 prints every failed probe netCDF-C makes (an attribute it looks for and the tables lack) as
// an "HDF5-DIAG" block on standard error unless told not to; netCDF-C tells it once, on the thread
// that first opens a file, and the thread-safe HDF5 keeps that setting per thread. Once per thread
// here, so a reader on any thread is as quiet; the reader's own errors still say what failed.
void quiet_hdf5_on_this_thread() {
    thread_local const bool quiet = H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) >= 0;
    (void)quiet;
}

}  // namespace

// The lock is the first member, so it is held before any netCDF call and released only after the
// destructor's body has closed the file. If the constructor throws, unwinding releases it too.
NcFile::NcFile(const std::filesystem::path& path) : lock_(netcdf_lock()), path_(path.string()) {
    quiet_hdf5_on_this_thread();
    check(nc_open(path_.c_str(), NC_NOWRITE, &id_));
    int format = 0;
    const int status = nc_inq_format(id_, &format);
    if (status != NC_NOERR) {
        // A throwing constructor never reaches the destructor, so the file is closed by hand here
        // and in the format test below. The status was saved first, so the error reports the
        // failed inquiry.
        nc_close(id_);
        check(status);
    }
    // netCDF-C opens netCDF-3 files as readily; the tables are netCDF-4 only.
    if (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC) {
        nc_close(id_);
        throw CalibrationReadError(path_ + ": not a netCDF-4 (HDF5) file");
    }
}

NcFile::~NcFile() { nc_close(id_); }

void NcFile::check(int status) const {
    if (status != NC_NOERR) throw CalibrationReadError(path_ + ": " + nc_strerror(status));
}

std::vector<NcFile::Variable> NcFile::variables() const {
    int count = 0;
    check(nc_inq_nvars(id_, &count));
    std::vector<Variable> variables;
    for (int id = 0; id < count; ++id) {
        // NC_MAX_NAME leaves out the terminating NUL, hence the extra character.
        std::array<char, NC_MAX_NAME + 1> name{};
        nc_type type = 0;
        int rank = 0;
        check(nc_inq_var(id_, id, name.data(), &type, &rank, nullptr, nullptr));
        // The dimension list is sized from the rank before netCDF fills it; a scalar has rank 0
        // and keeps an empty list.
        Variable variable{id, name.data(), type, std::vector<int>(static_cast<std::size_t>(rank))};
        check(nc_inq_vardimid(id_, id, variable.dims.data()));
        variables.push_back(std::move(variable));
    }
    return variables;
}

std::vector<NcFile::Attribute> NcFile::attributes(int owner) const {
    // Callers can pass GLOBAL without including netcdf.h; this stops the build if the two values
    // ever differ.
    static_assert(GLOBAL == NC_GLOBAL);
    int count = 0;
    check(nc_inq_varnatts(id_, owner, &count));
    std::vector<Attribute> attributes;
    for (int n = 0; n < count; ++n) {
        std::array<char, NC_MAX_NAME + 1> name{};
        check(nc_inq_attname(id_, owner, n, name.data()));
        nc_type type = 0;
        std::size_t length = 0;
        check(nc_inq_att(id_, owner, name.data(), &type, &length));
        attributes.push_back({name.data(), type, length});
    }
    return attributes;
}

std::string NcFile::dimension_name(int dim) const {
    std::array<char, NC_MAX_NAME + 1> name{};
    check(nc_inq_dimname(id_, dim, name.data()));
    return name.data();
}

std::size_t NcFile::dimension_length(int dim) const {
    std::size_t length = 0;
    check(nc_inq_dimlen(id_, dim, &length));
    return length;
}

bool NcFile::is_atomic(int type) { return type > NC_NAT && type <= NC_STRING; }

bool NcFile::is_numeric(const Variable& variable) {
    // NC_CHAR's code lies among the number types, so the range alone would let it through.
    return variable.type > NC_NAT && variable.type < NC_STRING && variable.type != NC_CHAR;
}

bool NcFile::is_text(const Variable& variable) {
    return (variable.type == NC_STRING && variable.dims.size() == 1) ||
           (variable.type == NC_CHAR && variable.dims.size() == 2);
}

std::vector<std::string> NcFile::labels(const Variable& variable) const {
    // A scalar has no first dimension, so at() throws std::out_of_range for it.
    const std::size_t count = dimension_length(variable.dims.at(0));
    std::vector<std::string> labels;
    if (variable.type == NC_STRING) {
        std::vector<char*> texts(count, nullptr);
        check(nc_get_var_string(id_, variable.id, texts.data()));
        // Building a std::string from a null pointer is undefined, so a null entry becomes an
        // empty label.
        for (const char* text : texts) labels.emplace_back(text != nullptr ? text : "");
        // netCDF allocated the strings; they are released once the labels hold copies.
        nc_free_string(count, texts.data());
        return labels;
    }
    const std::size_t width = dimension_length(variable.dims.at(1));
    std::vector<char> rows(count * width);
    check(nc_get_var_text(id_, variable.id, rows.data()));
    for (std::size_t i = 0; i < count; ++i) {
        const char* row = rows.data() + i * width;
        // Without a NUL, find returns the row's end and the label takes the full width: at width
        // 5, "ab" padded with NULs gives "ab", while "abcde" stays whole.
        labels.emplace_back(row, std::find(row, row + width, '\0'));
    }
    return labels;
}

std::vector<double> NcFile::doubles(const Variable& variable) const {
    // Starting from 1 makes a scalar read one value; dimensions 3 and 4 give 12, and a dimension
    // of length zero gives none.
    std::size_t count = 1;
    for (const int dim : variable.dims) count *= dimension_length(dim);
    std::vector<double> values(count);
    check(nc_get_var_double(id_, variable.id, values.data()));
    return values;
}

double NcFile::first_step(const Variable& variable) const {
    // One start and one count describe a single dimension, so the variable must have exactly one.
    const std::size_t start = 0;
    const std::size_t count = 2;
    switch (variable.type) {
        case NC_FLOAT: {
            std::array<float, 2> v{};
            check(nc_get_vara_float(id_, variable.id, &start, &count, v.data()));
            return static_cast<double>(v[1] - v[0]);
        }
        case NC_BYTE:
        case NC_SHORT:
        case NC_INT:
        case NC_INT64: {
            // Integers are subtracted before the conversion because double is exact only up to
            // 2^53: 9007199254740992 and 9007199254740993 would become the same double and give a
            // step of 0 instead of 1.
            std::array<long long, 2> v{};
            check(nc_get_vara_longlong(id_, variable.id, &start, &count, v.data()));
            return static_cast<double>(v[1] - v[0]);
        }
        case NC_UBYTE:
        case NC_USHORT:
        case NC_UINT:
        case NC_UINT64: {
            std::array<unsigned long long, 2> v{};
            check(nc_get_vara_ulonglong(id_, variable.id, &start, &count, v.data()));
            return static_cast<double>(v[1] - v[0]);
        }
        default: {
            std::array<double, 2> v{};
            check(nc_get_vara_double(id_, variable.id, &start, &count, v.data()));
            return v[1] - v[0];
        }
    }
}

}  // namespace tarkel::ambisonics
