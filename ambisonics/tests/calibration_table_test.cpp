/*
 * Writes small netCDF calibration tables, loads them with load_calibration, and checks either the
 * record that comes back or the exact error text. Expected gains come from a function of the
 * channel labels and the bin, so a swapped channel shows up as a wrong number. Damaged fixtures
 * then show that a read which crashes, hangs or asks for too much memory is contained in a
 * separate reader process and surfaces as an ordinary exception. The last tests cover the asset
 * lookup, concurrent reads and a silent standard error. Files a test creates go into its own
 * temporary folder.
 */
#include "ambisonics/calibration_table.h"

#include "ambisonics/ambisonics_types.h"
#include "ambisonics/calibration_reader.h"
#include "ambisonics/calibration_table_read.h"
#include "foundation/stack_trace.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"
#include "tools/ambisonic_tables/cal_table_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using tables::CalTable;
using tables::test_gain;
using tables::write_cal_table;

// The channel order a record must have, whatever order the file stores its labels in. The sets of
// four append Z, so the first three positions mean the same in both.
const std::vector<std::string> OUT3{"W", "X", "Y"};
const std::vector<std::string> IN3{"W", "L", "R"};
const std::vector<std::string> OUT4{"W", "X", "Y", "Z"};
const std::vector<std::string> IN4{"W", "L", "R", "Z"};

/// The record a table of `stored` bins written with test_gain must read back as.
void expect_record(const CalibrationRecord& record, const std::vector<std::string>& outputs,
                   const std::vector<std::string>& inputs, std::int32_t nfft, std::size_t stored) {
    // The shape is asserted before the loops index by it. A failed ASSERT leaves only this helper;
    // the calling test goes on to its next row.
    ASSERT_EQ(record.nfft, nfft);
    // One bin for each frequency from 0 up to half the sample rate. 960 points give 481 bins, and
    // the odd 961 gives 481 too, because the division rounds down.
    const std::size_t bins = static_cast<std::size_t>(nfft) / 2 + 1;
    ASSERT_EQ(record.matrix.shape()[0], outputs.size());
    ASSERT_EQ(record.matrix.shape()[1], inputs.size());
    ASSERT_EQ(record.matrix.shape()[2], bins);
    // Bins past the stored ones must repeat the last. With 321 stored and 481 expected, bin 400 is
    // compared with the gain of bin 320; with 600 stored the clamp never takes effect.
    for (std::size_t o = 0; o < outputs.size(); ++o)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            for (std::size_t k = 0; k < bins; ++k)
                ASSERT_EQ(record.matrix(o, i, k), test_gain(outputs[o], inputs[i], std::min(k, stored - 1)))
                    << outputs[o] << " from " << inputs[i] << " at bin " << k;
    // Neither the prefilter nor the sample rate varies with the table: every layout and frequency
    // spacing must yield these same values.
    EXPECT_EQ(record.prefilter, (std::vector<double>{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}));
    EXPECT_EQ(record.sample_rate, 48000);
}

std::vector<double> spaced(double first, double step, int count) {
    std::vector<double> f;
    // Multiplies instead of adding the step repeatedly, so rounding errors do not build up along
    // the grid and the first value is exactly `first`.
    for (int k = 0; k < count; ++k) f.push_back(first + step * k);
    return f;
}

TEST(LoadCalibration, ReadsEveryStoredFormIntoOneRecord) {
    tarkel::testing::TempDir dir;
    struct Row {
        const char* name;
        CalTable table;
        bool four;
        std::int32_t nfft;
    };
    // Labels and dimensions are both out of their usual order, so a reader that went by position
    // instead of by name would return the gains of the wrong channel.
    CalTable reordered;
    reordered.inputs = {"R", "W", "L"};
    reordered.order = {"reim", "frequency", "channel", "out_channel"};
    CalTable chars;
    chars.char_labels = true;
    CalTable floats;
    floats.float_values = true;
    // Gains a float holds exactly, so the float file reads back to the same doubles.
    floats.gain = [](const std::string& out, const std::string& in, std::size_t bin) {
        // Eighths of small integers need few mantissa bits: X from L at bin 3 is (88 * 4 + 76) / 8
        // = 53.5 and -0.375. The largest magnitude, Y from W at bin 320, is about 68, which stays
        // below the loader's bound of 100.
        return std::complex<double>((out.front() * 4 + in.front()) / 8.0, -static_cast<double>(bin) / 8.0);
    };
    CalTable with_z;
    with_z.outputs = {"Z", "W", "X", "Y"};
    with_z.inputs = {"W", "Z", "L", "R"};
    // The same table is read twice, once asking for four channels and once not, so Z must be
    // picked up in one case and skipped in the other.
    CalTable full = with_z;
    CalTable fine;
    // 48000 / 46.875 = 1024 points, hence 513 bins. Only 400 are stored, so bins 400 to 512 repeat
    // bin 399.
    fine.frequencies = spaced(0.0, 46.875, 400);
    CalTable odd;
    // The step is not exact in binary, yet the FFT size must still come out as the whole number
    // 961.
    odd.frequencies = spaced(0.0, 48000.0 / 961.0, 300);
    CalTable surplus;
    // 600 bins at 50 Hz run to 29950 Hz, beyond half the sample rate. Bins 0 to 480 are kept and
    // the other 119 dropped.
    surplus.frequencies = spaced(0.0, 50.0, 600);
    CalTable uneven;
    // The first step of 50 Hz gives 960 points; going by the later steps of 10 Hz would give 4800.
    uneven.frequencies = {0.0, 50.0, 60.0, 70.0};
    CalTable offset;
    // The spacing is a difference, 75 - 25 = 50, so the start at 25 Hz changes neither the FFT
    // size nor which stored bin lands at which index.
    offset.frequencies = spaced(25.0, 50.0, 321);
    const std::vector<Row> rows{
        {"canonical", CalTable{}, false, 960},
        {"labels R, W, L and dimensions reversed", reordered, false, 960},
        {"labels as character rows", chars, false, 960},
        {"float32 data", floats, false, 960},
        {"extra Z ignored without four", with_z, false, 960},
        {"3-D table with four", full, true, 960},
        {"46.875 Hz", fine, false, 1024},
        {"a spacing giving 961 points", odd, false, 961},
        {"surplus bins dropped", surplus, false, 960},
        {"only the first step counts", uneven, false, 960},
        {"a first frequency other than 0", offset, false, 960},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same path, so a loader that remembered results by path would
        // hand back the previous row's record and fail.
        const auto path = dir.path() / "table.nc";
        write_cal_table(path, row.table);
        const CalibrationRecord record = load_calibration(path, row.four);
        // This table has its own gain function, so expect_record, which compares with test_gain,
        // cannot check it.
        if (row.table.float_values) {
            ASSERT_EQ(record.matrix.shape()[2], 481u);
            for (std::size_t o = 0; o < 3; ++o)
                for (std::size_t i = 0; i < 3; ++i)
                    for (std::size_t k = 0; k < 481; ++k)
                        ASSERT_EQ(record.matrix(o, i, k), floats.gain(OUT3[o], IN3[i], std::min<std::size_t>(k, 320)));
            continue;
        }
        expect_record(record, row.four ? OUT4 : OUT3, row.four ? IN4 : IN3, row.nfft, row.table.frequencies.size());
    }
}

TEST(LoadCalibration, ExtendsTheShippedGridByRepeatingItsLastBin) {
    tarkel::testing::TempDir dir;
    write_cal_table(dir.path() / "t.nc");
    const CalibrationRecord record = load_calibration(dir.path() / "t.nc");
    ASSERT_EQ(record.matrix.shape()[2], 481u);
    for (std::size_t k = 321; k < 481; ++k) EXPECT_EQ(record.matrix(1, 2, k), record.matrix(1, 2, 320)) << k;
    // Guards the loop above: if neighbouring stored bins had equal gains, repeating the wrong one
    // would go unnoticed.
    EXPECT_NE(record.matrix(1, 2, 319), record.matrix(1, 2, 320));
}

TEST(LoadCalibration, RefusesFilesWithoutTheTableShape) {
    tarkel::testing::TempDir dir;
    const auto path = dir.path() / "bad.nc";
    const std::string p = path.string();
    CalTable equal_first;
    equal_first.frequencies = {10.0, 10.0, 20.0};
    CalTable tiny_step;
    // 48000 / 0.001 asks for 48 million points. The limit of 65536 keeps a tiny spacing from
    // turning into a huge allocation.
    tiny_step.frequencies = {0.0, 0.001};
    CalTable nan_step;
    // NaN compares false with everything, so a check written as "spacing <= 0" would let it
    // through; it has to be refused as not positive.
    nan_step.frequencies = {0.0, std::numeric_limits<double>::quiet_NaN()};
    CalTable one_bin;
    one_bin.frequencies = {0.0};
    CalTable no_z;
    struct Row {
        const char* name;
        CalTable table;
        bool four;
        std::string message;
    };
    const std::vector<Row> rows{
        {"equal first frequencies", equal_first, false, p + ": frequency spacing 0 is not positive"},
        {"0.001 Hz", tiny_step, false,
         p + ": frequency spacing 0.001 Hz asks for an FFT of 48000000 points, more than 65536"},
        {"NaN spacing", nan_step, false, p + ": frequency spacing nan is not positive"},
        {"one frequency", one_bin, false, p + ": fewer than 2 frequencies"},
        {"no Z with four", no_z, true, p + ": out_channel has no label 'Z'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_cal_table(path, row.table);
        // Only the expected exception type is caught. Any other type escapes to GoogleTest and
        // fails the test, so the type is checked along with the message.
        try {
            (void)load_calibration(path, row.four);
            ADD_FAILURE() << "read";
        } catch (const CalibrationFormatError& error) {
            EXPECT_EQ(error.what(), row.message);
        }
    }
}

TEST(LoadCalibration, NamesWhatNetcdfRefuses) {
    tarkel::testing::TempDir dir;
    const auto classic = dir.path() / "classic.nc";
    CalTable table;
    // A netCDF-3 file is one the netCDF library can open, so refusing it takes a check of the
    // format and not just a failed open.
    table.classic = true;
    write_cal_table(classic, table);
    const auto text = dir.path() / "text.nc";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(text) << "not a table\n";
    struct Row {
        const char* name;
        std::filesystem::path path;
        std::string message;
    };
    const std::vector<Row> rows{
        {"netCDF-3", classic, classic.string() + ": not a netCDF-4 (HDF5) file"},
        {"a directory", dir.path(), dir.path().string() + ": NetCDF: Unknown file format"},
        {"a text file", text, text.string() + ": NetCDF: Unknown file format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            (void)load_calibration(row.path);
            ADD_FAILURE() << "read";
        } catch (const CalibrationReadError& error) {
            // These are read errors, not format errors: the file could not be opened as a netCDF-4
            // table, so its contents were never judged.
            EXPECT_EQ(error.what(), row.message);
        }
    }
}

// A table whose declarations ask for what no table holds is refused before a value is read: an
// attribute of a type the file defines (its values live in the heap a mutated table corrupts),
// and a data variable of 151 million values (read whole, that was 1.2 GB) whose frequencies still
// say 50 Hz apart.
TEST(LoadCalibration, RefusesWhatTheDeclarationsAskForBeforeReading) {
    tarkel::testing::TempDir dir;
    // ASSERT returns from this lambda alone, so after a failed netCDF call the writer carries on
    // and later failures are reported as well.
    const auto check = [](int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); };
    // Builds the file with the netCDF C interface directly, because its declarations have to be
    // extreme while hardly any data is written.
    const auto write = [&](const std::filesystem::path& path, std::size_t frequencies, bool own_type) {
        int file = 0;
        check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &file));
        const std::vector<std::pair<const char*, std::size_t>> lengths{
            {"out_channel", 3}, {"channel", 3}, {"frequency", frequencies}, {"reim", 2}};
        std::vector<int> dims(4);
        std::vector<int> labels(3);
        for (std::size_t d = 0; d < 4; ++d) check(nc_def_dim(file, lengths[d].first, lengths[d].second, &dims[d]));
        // Positions in `lengths` of the dimensions that carry text labels. Position 2, frequency,
        // is left out because its coordinate variable holds numbers and is defined separately
        // below.
        const std::size_t labelled[] = {0, 1, 3};
        for (std::size_t v = 0; v < 3; ++v)
            check(nc_def_var(file, lengths[labelled[v]].first, NC_STRING, 1, &dims[labelled[v]], &labels[v]));
        int frequency = 0;
        int data = 0;
        check(nc_def_var(file, "frequency", NC_DOUBLE, 1, &dims[2], &frequency));
        check(nc_def_var(file, "filter_matrix", NC_DOUBLE, 4, dims.data(), &data));
        // In chunks, so the values never written take no room in the file.
        const std::size_t chunk = std::min<std::size_t>(frequencies, 1024);
        // A chunk may not be longer than a fixed dimension, hence the minimum above: 321
        // frequencies give a chunk of 321, and 2^23 give 1024.
        const std::size_t frequency_chunk[] = {chunk};
        const std::size_t data_chunk[] = {3, 3, chunk, 2};
        check(nc_def_var_chunking(file, frequency, NC_CHUNKED, frequency_chunk));
        check(nc_def_var_chunking(file, data, NC_CHUNKED, data_chunk));
        // Two ints form a compound type defined in the file itself. The attribute has nothing to
        // do with the gains; its type alone must be enough for a refusal.
        if (own_type) {
            nc_type pair = 0;
            check(nc_def_compound(file, 2 * sizeof(int), "pair", &pair));
            check(nc_insert_compound(file, pair, "a", 0, NC_INT));
            check(nc_insert_compound(file, pair, "b", sizeof(int), NC_INT));
            const int value[2] = {1, 2};
            check(nc_put_att(file, NC_GLOBAL, "origin", pair, 1, value));
        }
        check(nc_enddef(file));
        std::vector<std::vector<const char*>> texts{{"W", "X", "Y"}, {"W", "L", "R"}, {"real", "imag"}};
        for (std::size_t v = 0; v < 3; ++v) check(nc_put_var_string(file, labels[v], texts[v].data()));
        // Only the first two frequencies are written. They give a valid 50 Hz spacing and so 960
        // points, which means the spacing check cannot be what refuses the file.
        const std::size_t start = 0;
        const std::size_t count = 2;
        const double first[] = {0.0, 50.0};
        check(nc_put_vara_double(file, frequency, &start, &count, first));
        // Closing writes everything out; the file size and the load below depend on it.
        check(nc_close(file));
    };
    const auto huge = dir.path() / "huge.nc";
    const auto typed = dir.path() / "typed.nc";
    // 2^23 frequencies * 3 * 3 * 2 = 150994944 gains, above the limit of 16777216. The frequency
    // variable, with 8388608 values, is under it, so the message names the data variable.
    write(huge, std::size_t{1} << 23, false);
    write(typed, 321, true);
    // The file itself stays under 1 MiB, so a limit on file size would not catch it; the declared
    // dimensions must be checked.
    ASSERT_LT(std::filesystem::file_size(huge), 1u << 20);
    const std::vector<std::pair<std::filesystem::path, std::string>> rows{
        {huge, ": the variable 'filter_matrix' holds more than 16777216 values"},
        {typed, ": the attribute 'origin' has a type of the file's own"},
    };
    for (const auto& [path, message] : rows) {
        SCOPED_TRACE(path.filename().string());
        try {
            (void)load_calibration(path);
            ADD_FAILURE() << "read";
        } catch (const CalibrationFormatError& error) {
            EXPECT_EQ(error.what(), path.string() + message);
        }
    }
}

// A table mutated so that HDF5 copies its heap onto itself (under the sanitizers the read ends
// the process) is read in the table reader's process: this one carries on and says which file.
TEST(LoadCalibration, AMutatedTableFailsInTheReaderNotHere) {
    tarkel::testing::TempDir dir;
    const auto mutated = dir.path() / "ambisonic_filter_matrix_2d.nc";
    std::filesystem::copy_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/heap_overlap_table.nc", mutated);
    // Either error type will do, since it depends on where the damaged read gives up. What counts
    // is that an exception arrives in this process and names the file.
    try {
        (void)load_calibration(mutated);
        ADD_FAILURE() << "read";
    } catch (const CalibrationReadError& error) {
        EXPECT_TRUE(std::string_view(error.what()).starts_with(mutated.string() + ": ")) << error.what();
    } catch (const CalibrationFormatError& error) {
        EXPECT_TRUE(std::string_view(error.what()).starts_with(mutated.string() + ": ")) << error.what();
    }
    // A good table must still load afterwards, so the failed read leaves nothing behind that
    // blocks the next one.
    write_cal_table(dir.path() / "t.nc");
    EXPECT_EQ(load_calibration(dir.path() / "t.nc").nfft, 960);
}

// HDF5 reads a table whose few mutated bytes land in the gains as any number at all; played, such
// a table is full-scale noise. A gain no table holds refuses the table as unreadable, which the
// renderer treats as a table that is not there.
TEST(LoadCalibration, RefusesGainsNoTableHolds) {
    tarkel::testing::TempDir dir;
    struct Row {
        const char* name;
        std::complex<double> gain;  // from L to X at stored bin 3 (150 Hz)
        const char* why;            // none: read
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bound applies to the magnitude and includes 100 itself. For 60 + 80.5i both parts are
    // below 100, yet sqrt(3600 + 6480.25) is about 100.4, so checking the parts separately would
    // miss it.
    const std::vector<Row> rows{
        {"at the bound", {0.0, -100.0}, nullptr},
        {"a million", {1e6, 0.0}, "a gain of magnitude 1e+06 from input L to output X at 150 Hz"},
        {"just past the bound", {60.0, 80.5}, "a gain of magnitude 100.4 from input L to output X at 150 Hz"},
        {"a NaN part", {0.5, nan}, "a gain of magnitude nan from input L to output X at 150 Hz"},
        {"an infinite part",
         {-std::numeric_limits<double>::infinity(), 0.0},
         "a gain of magnitude inf from input L to output X at 150 Hz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CalTable table;
        // Only one gain is changed and the rest stay as test_gain gives them, so the message must
        // find that very entry: output X, input L, bin 3 * 50 Hz = 150 Hz.
        table.gain = [&row](const std::string& out, const std::string& in, std::size_t bin) {
            return out == "X" && in == "L" && bin == 3 ? row.gain : test_gain(out, in, bin);
        };
        const auto path = dir.path() / (std::string(row.name) + ".nc");
        write_cal_table(path, table);
        // Without a reason the row must load, and the gain at output 1 (X), input 1 (L) must come
        // back exactly.
        if (!row.why) {
            EXPECT_EQ(load_calibration(path).matrix(1, 1, 3), row.gain);
            continue;
        }
        try {
            (void)load_calibration(path);
            ADD_FAILURE() << "read";
        } catch (const CalibrationReadError& error) {
            EXPECT_EQ(error.what(), path.string() + ": unreadable (" + row.why + " is beyond the plausible 100)");
        }
    }
}

// A shipped 3-D table mutated in a few bytes: HDF5 still reads it, with gains up to 6e144.
TEST(LoadCalibration, RefusesTheMutatedTableWithHugeGains) {
    tarkel::testing::TempDir dir;
    const auto mutated = dir.path() / "ambisonic_filter_matrix.nc";
    std::filesystem::copy_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/gain_6e144_table.nc", mutated);
    try {
        (void)load_calibration(mutated, true);
        ADD_FAILURE() << "read";
    } catch (const CalibrationReadError& error) {
        const std::string_view text = error.what();
        // Only the start and end of the message are checked, leaving open which of the damaged
        // gains is reported.
        EXPECT_TRUE(text.starts_with(mutated.string() + ": unreadable (a gain of magnitude ")) << text;
        EXPECT_TRUE(text.ends_with(" is beyond the plausible 100)")) << text;
    }
}

// A mutated table on which HDF5 loops for ever: the reader's process is ended at the time limit
// (shortened here) and the table is unreadable, while this process carries on.
TEST(LoadCalibration, AReaderThatNeverFinishesEndsAtTheTimeLimit) {
    tarkel::testing::TempDir dir;
    const auto endless = dir.path() / "ambisonic_filter_matrix.nc";
    std::filesystem::copy_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/endless_heap_table.nc", endless);
    // An ASSERT and not an EXPECT: without the bundle folder the read would run in this process,
    // so the test has to stop before it starts.
    ASSERT_TRUE(foundation::bundle_dir()) << "in this process the read would never end";
    try {
        (void)load_calibration(endless, true, foundation::shipped_folders(), std::chrono::seconds(1));
        ADD_FAILURE() << "read";
    } catch (const CalibrationReadError& error) {
        EXPECT_EQ(error.what(), endless.string() + ": unreadable (the table reader did not finish within 1 s)");
    }
}

// A mutated table whose variable-length labels make HDF5 ask for 3.3 GB: the reader's memory cap
// fails that inside the reader's process, and the table is unreadable as any table netCDF refuses,
// while neither this process nor the reader grows past its bound.
TEST(LoadCalibration, ATableThatAsksForGigabytesMeetsTheReadersMemoryCap) {
    tarkel::testing::TempDir dir;
    const auto hungry = dir.path() / "ambisonic_filter_matrix_2d.nc";
    std::filesystem::copy_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/vlen_labels_table.nc", hungry);
    ASSERT_TRUE(foundation::bundle_dir()) << "in this process the read would take the gigabytes";
    // The sanitizers' allocator answers a refused mapping with null, as the C library's does.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The option is appended to whatever ASAN_OPTIONS already holds, so sanitizer settings chosen
    // for the run stay in force. The reader process can see it only if it is set before the load
    // starts it.
    const tarkel::testing::EnvGuard null_on_refusal("ASAN_OPTIONS",
                                                    std::string(asan ? asan : "") + ":allocator_may_return_null=1");
    // ru_maxrss is a peak that never goes down, so earlier tests have already raised it. Taking it
    // before the load lets the check below look at the growth alone.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    try {
        (void)load_calibration(hungry);
        ADD_FAILURE() << "read";
    } catch (const CalibrationReadError& error) {
        EXPECT_EQ(error.what(), hungry.string() + ": NetCDF: HDF error");
    }
    // For children the figure covers only processes already waited for, and it is the largest
    // single one, not a sum. Readers started by earlier tests in this process count too.
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    constexpr long MIB = 1024;  // ru_maxrss counts kilobytes
    // 200 * 1024 kilobytes, far below the 3.3 GB the labels ask for, so the allocation cannot have
    // happened here unnoticed.
    EXPECT_LT(self.ru_maxrss - before.ru_maxrss, 200 * MIB);
    // The cap and the reader's own start, with room for the sanitizers' bookkeeping of the pages.
    EXPECT_LT(children.ru_maxrss, static_cast<long>(READER_MEMORY_LIMIT / 1024) + 256 * MIB)
        << children.ru_maxrss / MIB << " MiB";
}

// The reader's process hands back exactly the arrays a read in this process gives, for the
// shipped tables as for a written one.
TEST(LoadCalibration, TheReaderHandsBackWhatAReadHereGives) {
    tarkel::testing::TempDir dir;
    CalTable full;
    full.outputs = OUT4;
    full.inputs = IN4;
    write_cal_table(dir.path() / "t.nc", full);
    std::vector<std::pair<std::filesystem::path, bool>> tables{{dir.path() / "t.nc", true}};
    // A shipped table that is not found is skipped here, and the count asserted below turns that
    // into a failure, so the comparison cannot quietly cover less.
    for (const bool four : {false, true})
        if (const auto shipped = _asset_path(four ? CAL4_ASSET : CAL_ASSET)) tables.emplace_back(*shipped, four);
    ASSERT_EQ(tables.size(), 3u) << "the build writes both shipped tables";
    for (const auto& [path, four] : tables) {
        SCOPED_TRACE(path.string());
        const CalibrationRecord here = read_calibration_table(path, four);
        const CalibrationRecord there = load_calibration(path, four);
        // The shapes are compared separately because the values are compared as one flat sequence:
        // 3 by 4 and 4 by 3 arrays would have equally many values.
        EXPECT_EQ(there.matrix.shape(), here.matrix.shape());
        EXPECT_TRUE(std::ranges::equal(there.matrix.values(), here.matrix.values()));
        EXPECT_EQ(there.prefilter, here.prefilter);
        EXPECT_EQ(there.nfft, here.nfft);
        EXPECT_EQ(there.sample_rate, here.sample_rate);
    }
}

TEST(LoadCalibration, RefusesTheMeasuredHrtfFileAsNoTable) {
    // A real netCDF-4 file from Debian's libmysofa1: nine variables, none a coordinate.
    const std::filesystem::path sofa = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";
    ASSERT_TRUE(std::filesystem::exists(sofa)) << "scripts/install-deps installs libmysofa1";
    // The file opens and reads as netCDF-4, so this must be a format error: nothing is damaged, it
    // simply is not a calibration table.
    try {
        (void)load_calibration(sofa);
        ADD_FAILURE() << "read";
    } catch (const CalibrationFormatError& error) {
        EXPECT_EQ(error.what(), sofa.string() + ": expected one data variable, found 9");
    }
}

TEST(LoadCalibration, MissingTableNamesTheRelativeAssetPath) {
    tarkel::testing::TempDir dir;
    // Program folder and source root are both the empty temporary folder, so the lookup can find
    // no table, not even the one the build ships.
    const auto empty = foundation::shipped_folders_for(true, dir.path(), dir.path());
    for (const bool four : {false, true}) {
        const std::string expected =
            std::string("Pellow B-format calibration missing (") + std::string(four ? CAL4_ASSET : CAL_ASSET) + ")";
        try {
            (void)load_calibration(std::nullopt, four, empty);
            ADD_FAILURE() << "found";
        } catch (const CalibrationMissing& error) {
            EXPECT_EQ(error.what(), expected);
            EXPECT_EQ(foundation::describe_error(error), "CalibrationMissing: " + expected);
        }
        // An explicit path that does not exist gives the same error, and the message names the
        // relative asset path, not the path that was passed.
        try {
            (void)load_calibration(dir.path() / "elsewhere.nc", four, empty);
            ADD_FAILURE() << "found";
        } catch (const CalibrationMissing& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

TEST(AssetPath, PrefersTheProgramFolderOverTheSourceRoot) {
    tarkel::testing::TempDir dir;
    const auto program = dir.path() / "program";
    const auto source = dir.path() / "source";
    // Both roots get a table, so the result shows which root is preferred and not merely which one
    // has the file.
    for (const auto& root : {program, source}) {
        std::filesystem::create_directories(root / "assets/ambisonics");
        write_cal_table(root / CAL_ASSET);
    }
    const auto shipped = foundation::shipped_folders_for(true, program, source);
    EXPECT_EQ(_asset_path(CAL_ASSET, shipped), program / CAL_ASSET);
    // With the flag false the source root is used although the program folder holds the same
    // asset.
    const auto development = foundation::shipped_folders_for(false, program, source);
    EXPECT_EQ(_asset_path(CAL_ASSET, development), source / CAL_ASSET);
    EXPECT_EQ(load_calibration(std::nullopt, false, development).nfft, 960);
    // The table for four channels was written to neither root, so the lookup must report it as
    // absent and not fall back to the other table.
    EXPECT_EQ(_asset_path(CAL4_ASSET, shipped), std::nullopt);
}

TEST(LoadCalibration, ThreadsReadingOneTableGetEqualRecords) {
    tarkel::testing::TempDir dir;
    const auto path = dir.path() / "t.nc";
    write_cal_table(path);
    const CalibrationRecord expected = load_calibration(path);
    // One slot per thread: each writes only its own int, so no lock is needed. The expected record
    // is only read.
    std::vector<int> mismatches(8, 0);
    {
        // The jthreads join when this scope ends, so all counts are final before they are compared
        // below.
        std::vector<std::jthread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&, t] {
                // 8 threads make 20 reads each, 160 in all, of one file. An exception leaving a
                // thread would end the whole process instead of failing the test.
                for (int n = 0; n < 20; ++n) {
                    const CalibrationRecord record = load_calibration(path);
                    if (!std::ranges::equal(record.matrix.values(), expected.matrix.values()) ||
                        record.nfft != expected.nfft)
                        ++mismatches[static_cast<std::size_t>(t)];
                }
            });
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// What the process writes to file descriptor 2 while `run` runs: what HDF5 prints goes there
// straight, past the program's own standard error stream.
std::string written_to_fd2(const std::function<void()>& run) {
    // The swap applies to the whole process: output from other threads, and from child processes
    // that inherit the descriptor, is captured as well. `run` must return normally, because the
    // descriptor is restored only after it.
    tarkel::testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "fd2.txt";
    // Pushes out text that is already buffered, which would otherwise end up in the capture file.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    run();
    // Flushed again before the descriptor is put back, so what `run` left in the buffer counts as
    // its output.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream in(file);
    // Copied into a string here, before the temporary folder goes away with the function.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Ambisonics window reads its tables on a worker: each thread's first reading must stay as
// quiet as the main thread's, the shipped tables as well as a written one.
TEST(LoadCalibration, ReadingOnAnyThreadWritesNothingToStandardError) {
    tarkel::testing::TempDir dir;
    write_cal_table(dir.path() / "t.nc");
    // The written table is captured by reference to `dir`, which outlives the calls. The loop
    // below captures `four` by value because it is gone once the loop ends.
    std::vector<std::function<CalibrationRecord()>> reads{[&] { return load_calibration(dir.path() / "t.nc"); }};
    for (const bool four : {false, true})
        if (_asset_path(four ? CAL4_ASSET : CAL_ASSET))
            reads.push_back([four] { return load_calibration(std::nullopt, four); });
    for (std::size_t n = 0; n < reads.size(); ++n) {
        SCOPED_TRACE(n);
        // Set by the worker and read only after the join, so it needs no lock. It also proves that
        // the read took place and the silence is not that of a skipped one.
        std::int32_t nfft = 0;
        const std::string printed = written_to_fd2([&] { std::jthread([&] { nfft = reads[n]().nfft; }).join(); });
        EXPECT_EQ(printed, "");
        EXPECT_GT(nfft, 0);
    }
    // A table netCDF refuses still says so, through the reader's own error.
    const std::filesystem::path broken = dir.write("broken.nc", "\x89HDF\r\n\x1a\nnot really");
    // The file starts with the HDF5 signature but has no valid structure after it, so the failure
    // comes from inside the library, where an error trace might be printed.
    std::string message;
    const std::string printed = written_to_fd2([&] {
        // The exception is caught inside the thread, since one leaving it would terminate the
        // process; its text is handed out through `message`.
        std::jthread([&] {
            try {
                (void)load_calibration(broken);
            } catch (const std::exception& error) {
                message = error.what();
            }
        }).join();
    });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(message.starts_with(broken.string() + ": ")) << message;
}

}  // namespace
}  // namespace tarkel::ambisonics
