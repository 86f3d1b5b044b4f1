/*
 * Checks the .npy writer and reader against the file format byte by byte, using files in a
 * temporary directory. One test writes values, compares the raw bytes with numpy's layout and
 * reads them back. The other builds malformed files by hand and expects the reader to refuse each
 * with its exact message.
 */
#include "dod_calibrator/ubf/npy.h"

#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

TEST(Npy, RoundTripsWithNumpysHeader) {
    tarkel::testing::TempDir dir;
    const std::vector<double> values{1.5, -0.0, std::numeric_limits<double>::denorm_min(), 1e300};
    const auto path = dir / "a.npy";
    write_npy(path, values);
    const std::string bytes = foundation::read_file(path);
    // numpy's own header for this array, padded so that the data starts at byte 128.
    const std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }";
    // The explicit length 10 keeps the embedded zero bytes, which would otherwise end the string.
    // The last two bytes are the header length, low byte first: 0x0076 = 118, and 10 + 118 = 128.
    // The dict takes 57 characters, so 60 spaces and the newline fill the rest.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
    EXPECT_EQ(bytes.substr(10, 118), dict + std::string(118 - dict.size() - 1, ' ') + "\n");
    EXPECT_EQ(bytes.size(), 128u + 32u);
    const std::vector<double> back = read_npy(path);
    ASSERT_EQ(back.size(), values.size());
    // Compared by bits because == would accept 0.0 for the stored -0.0.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(testing::same_bits(back[i], values[i])) << i;
    // Rewrites the file that held four values, so the empty result also shows that nothing of the
    // old data stays behind.
    write_npy(path, {});
    EXPECT_TRUE(read_npy(path).empty());
}

TEST(Npy, RefusesAnythingButAOneAxisFloat64Array) {
    tarkel::testing::TempDir dir;
    // Builds a file with a matching header length but no padding, so a case fails for its own
    // defect and not for a wrong length field.
    const auto file = [&](const std::string& dict, std::size_t data_bytes,
                          std::string version = std::string("\x01\x00", 2)) {
        std::string header = dict + "\n";
        std::string bytes = "\x93NUMPY" + version;
        bytes += static_cast<char>(header.size() & 0xFF);
        bytes += static_cast<char>(header.size() >> 8);
        return dir.write("case.npy", bytes + header + std::string(data_bytes, '\0'));
    };
    const std::string good = "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }";
    const std::string prefix = (dir / "case.npy").string() + " is not a one-axis float64 .npy array: ";
    // The files are made by functions, not up front, because every case overwrites the same
    // case.npy and must be read before the next is written. The '<f4' case holds 4 values of 4
    // bytes, which fits its 16 bytes, so only the type is wrong. Two float64 values need exactly
    // 16 bytes: 15 and 24 are both refused.
    const std::vector<std::pair<std::function<std::filesystem::path()>, std::string>> cases = {
        {[&] { return dir.write("case.npy", "PK\x03\x04 not an array"); }, "no .npy signature"},
        {[&] { return file(good, 16, std::string("\x02\x00", 2)); }, "not format version 1.0"},
        {[&] { return file("{'descr': '>f8', 'fortran_order': False, 'shape': (2,), }", 16); },
         "the values are not little-endian float64"},
        {[&] { return file("{'descr': '<f4', 'fortran_order': False, 'shape': (4,), }", 16); },
         "the values are not little-endian float64"},
        {[&] { return file("{'descr': '<f8', 'fortran_order': True, 'shape': (2,), }", 16); },
         "fortran_order is not False"},
        {[&] { return file("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 2), }", 16); },
         "the array does not have one axis"},
        {[&] { return file("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'extra': 1}", 16); },
         "unexpected key 'extra'"},
        {[&] { return file(good, 15); }, "the data holds 15 bytes for 2 values"},
        {[&] { return file(good, 24); }, "the data holds 24 bytes for 2 values"},
        {[&] { return file("{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999999999999999,), }", 16); },
         "the shape is too large"},
    };
    for (const auto& [make, what] : cases) {
        SCOPED_TRACE(what);
        const auto path = make();
        testing::expect_error<NpyError>([&] { (void)read_npy(path); }, prefix + what);
    }
    // A file that cannot be opened gets the system's reason instead of the array prefix.
    testing::expect_error<NpyError>([&] { (void)read_npy(dir / "missing.npy"); },
                                    "cannot read " + (dir / "missing.npy").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tarkel::ubf
