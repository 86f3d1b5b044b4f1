/*
 * Locates a calibration table, has it read and hands back the record once its gains pass
 * implausible_gain(). When there is a program folder, read_in_reader() starts the reader process,
 * waits for it and turns its exit status, signal or reply archive into a record or an exception;
 * otherwise the table is read directly. The reader's statuses and its last line on standard error
 * are the contract between the two processes.
 */
#include "ambisonics/calibration_table.h"

#include "ambisonics/ambisonics_types.h"
#include "ambisonics/calibration_reader.h"
#include "ambisonics/calibration_table_read.h"
#include "foundation/file_io.h"
#include "foundation/npz.h"
#include "foundation/subprocess.h"

#include <string.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarkel::ambisonics {

namespace {

/// What the reader hands back is a few hundred kilobytes at most (4 × 4 × 32,769 bins).
constexpr std::uint64_t MAX_REPLY_BYTES = std::uint64_t{64} << 20;

// Gives every failure that the reader did not explain itself the same form, with the table's path
// in front.
[[noreturn]] void unreadable(const std::filesystem::path& table, const std::string& why) {
    throw CalibrationReadError(table.string() + ": unreadable (" + why + ")");
}

/// The last line the reader wrote on standard error: its one line of error.
std::string last_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // With the trailing line ends gone, "warning\ntable.nc: bad" has its last break at 7 and
    // yields "table.nc: bad"; a text without a break is returned whole.
    const std::size_t start = text.rfind('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

CalibrationRecord read_in_reader(const std::filesystem::path& reader, const std::filesystem::path& table, bool four,
                                 std::chrono::seconds time_limit) {
    // Has to outlive the parsing of the reply below, since the archive is written inside this
    // folder.
    const foundation::TemporaryFolder scratch("tarkel_calibration_", "cannot make a folder for the calibration table");
    const std::filesystem::path reply = scratch.path() / "table.npz";
    foundation::ProcessOutcome outcome;
    try {
        outcome = foundation::run_process(
            {reader.string(), std::string(four ? FOUR_OPTION : TWO_OPTION), table.string(), reply.string()},
            time_limit);
    } catch (const foundation::SubprocessTimeout&) {
        unreadable(table, "the table reader did not finish within " + std::to_string(time_limit.count()) + " s");
    } catch (const foundation::SubprocessStartError& error) {
        unreadable(table, error.what());
    }
    // These two statuses come with a finished message that already names the table, so it is
    // thrown on unchanged.
    if (outcome.exit_status == READ_ERROR_STATUS) throw CalibrationReadError(last_line(outcome.stderr_tail));
    if (outcome.exit_status == FORMAT_ERROR_STATUS) throw CalibrationFormatError(last_line(outcome.stderr_tail));
    // Tested before the exit status is dereferenced below, because a process killed by a signal
    // has none.
    if (outcome.signal) {
        // sigabbrev_np() gives the name without its prefix, "SEGV" for SIGSEGV, and null for a
        // number it does not know, which is then printed as a number.
        const char* name = ::sigabbrev_np(*outcome.signal);
        unreadable(table, std::string("the table reader crashed (") +
                              (name ? "SIG" + std::string(name) : "signal " + std::to_string(*outcome.signal)) + ")");
    }
    if (!outcome.succeeded())
        unreadable(table, "the table reader ended with status " + std::to_string(*outcome.exit_status));
    try {
        // Exit 0 alone is not enough: the archive must also open within the size limit and its
        // members must agree.
        return calibration_from_reply(foundation::NpzReader(reply, MAX_REPLY_BYTES));
    } catch (const Error& error) {
        // Rethrown as CalibrationReadError, so callers see a bad reply as a failure to read the
        // table.
        unreadable(table, error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        unreadable(table, error.code().message());
    }
}

}  // namespace

std::optional<std::filesystem::path> _asset_path(const std::filesystem::path& rel,
                                                 const foundation::ShippedFolders& folders) {
    return foundation::find_shipped_file(rel, folders);
}

CalibrationRecord load_calibration(const std::optional<std::filesystem::path>& path, bool four,
                                   const foundation::ShippedFolders& folders, std::chrono::seconds time_limit) {
    const std::string_view rel = four ? CAL4_ASSET : CAL_ASSET;
    const std::optional<std::filesystem::path> file = path ? path : _asset_path(rel, folders);
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a path that cannot be examined
    // counts as missing too.
    if (!file || !std::filesystem::exists(*file, error))
        throw CalibrationMissing("Pellow B-format calibration missing (" + std::string(rel) + ")");
    // The reader is one of the programs of this build, never one found on a search path.
    const std::optional<std::filesystem::path> programs = foundation::bundle_dir();
    CalibrationRecord record = programs ? read_in_reader(*programs / CALIBRATION_READER, *file, four, time_limit)
                                        : read_calibration_table(*file, four);
    // HDF5 reads a few mutated bytes as any number at all: a table is judged by its values too.
    if (const std::optional<std::string> why = implausible_gain(record)) unreadable(*file, *why);
    return record;
}

}  // namespace tarkel::ambisonics
