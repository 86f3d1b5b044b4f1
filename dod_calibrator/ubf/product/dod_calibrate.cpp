/*
 * Runs one calibration job from a folder of recordings to a written .dod file. The longer
 * generate_calibration does the work in a fixed order: check the capsule count, load the take,
 * check the channel numbers, measure, pass the result through a container in a temporary folder,
 * write the destination. The shorter one calls it with the program's own measuring step. Stop
 * requests are checked between the stages, and the destination is touched only after the last of
 * these checks.
 */
#include "dod_calibrator/ubf/product/dod_calibrate.h"

#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_error.h"
#include "calibration/dod_writer.h"
#include "dod_calibrator/ubf/product/dod.h"
#include "foundation/error.h"
#include "foundation/file_io.h"

#include <algorithm>

namespace tarkel::ubf::dod_calibrate {
namespace {

namespace fs = std::filesystem;

// A description line per entry: a line break inside a value would start lines of its own.
std::string one_line(std::string text) {
    // Each break character becomes one blank, so "\r\n" leaves two and the length does not change.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string counts_text() {
    std::string out;
    for (const std::size_t count : SUPPORTED_COUNTS) out += (out.empty() ? "" : ", ") + std::to_string(count);
    return out;
}

// A path with a trailing separator has no file name of its own: "takes/bench7/" is first cut to
// "takes/bench7" and then gives "bench7". A bare root gives an empty string.
std::string folder_name(const fs::path& folder) {
    fs::path trimmed = folder;
    if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would count as
        // control characters in the comparison below; the cast keeps them.
        const auto u = static_cast<unsigned char>(c);
        const bool refused = u < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        out += refused ? '_' : c;
    }
    const std::size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return "calibration";
    const std::size_t last = out.find_last_not_of(" .");
    return out.substr(first, last - first + 1);
}

take::TakeFiles take_files(const fs::path& folder) { return take::find_take_files(folder); }

fs::path generate_calibration(const fs::path& folder, const std::vector<std::int64_t>& channels,
                              const std::string& name, const fs::path& out_dir, const std::string& author,
                              const std::string& kit, const std::string& note, const std::optional<fs::path>& out_file,
                              const foundation::JobControl& control) {
    return generate_calibration(
        folder, channels, name, out_dir, author, kit, note, out_file, control,
        [](take::Take&& take, const std::vector<std::int64_t>& columns, const std::string& cal_name,
           const std::string& cal_kit, const foundation::JobControl& calibration_control) {
            // `ref` alone is moved out of the take. The other arguments read different members, so
            // the order in which they are evaluated does not matter.
            return product::calibrate_product(take.dut, take.sr, columns, take.spans,
                                              NdArray<double>::vector(std::move(take.ref)), cal_name, cal_kit,
                                              "stream_live", std::nullopt, calibration_control);
        });
}

fs::path generate_calibration(const fs::path& folder, const std::vector<std::int64_t>& channels,
                              const std::string& name, const fs::path& out_dir, const std::string& author,
                              const std::string& kit, const std::string& note, const std::optional<fs::path>& out_file,
                              const foundation::JobControl& control, const Calibrator& calibrate) {
    // An empty list is refused here too, as 0 is not a supported count; the max_element further
    // down relies on that.
    if (std::find(SUPPORTED_COUNTS.begin(), SUPPORTED_COUNTS.end(), channels.size()) == SUPPORTED_COUNTS.end())
        throw calibration::DodError(std::to_string(channels.size()) + " capsules: the Vavoroziziv Uzizevirar takes " +
                                    counts_text());
    control.throw_if_stopped();
    product::report_share(control, STAGE_LOADING, 0.0);
    take::Take take = take::load_take(folder, channels);
    product::report_share(control, STAGE_LOADING, 1.0);
    // A recording of rank 1 is a single channel. The count has to be taken now, since the take is
    // moved into the calibrator below.
    const std::size_t columns = take.dut.rank() == 1 ? 1 : take.dut.dim(1);
    // Channel numbers start at 0, so a recording with 4 columns allows 3 at most.
    if (*std::max_element(channels.begin(), channels.end()) >= static_cast<std::int64_t>(columns))
        throw calibration::DodError("the device recording has " + std::to_string(columns) + " channels");
    control.throw_if_stopped();
    const CalFile cal = calibrate(std::move(take), channels, name, one_line(kit), control);
    // The last stop check in this function; from here on it carries the writing through.
    control.throw_if_stopped();

    product::report_share(control, STAGE_WRITING, 0.0);
    // Declared outside the block so that it outlives the temporary folder, which is removed at the
    // closing brace, also when an exception leaves it.
    calibration::Calibration record;
    {
        const foundation::TemporaryFolder temporary("tarkel-dod-", "cannot create a temporary folder");
        // These entries override the calibration's own metadata, so "source" becomes the take
        // folder's name whatever the measuring step put there.
        foundation::Object meta;
        meta.set("author", one_line(author.empty() ? "custom" : author));
        meta.set("source", one_line(folder_name(folder)));
        if (!note.empty()) meta.set("note", one_line(note));
        const fs::path container = dod::save(cal, temporary.path() / "cal.dod", name, meta);
        record = calibration::from_dod1(foundation::read_file(container), name);
    }
    // An `out_file` that is present but empty counts as not given. An explicit path is used as it
    // stands, without safe_file_name.
    const fs::path destination = out_file && !out_file->empty() ? *out_file : out_dir / (safe_file_name(name) + ".dod");
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
    calibration::write(record, destination);
    product::report_share(control, STAGE_WRITING, 1.0);
    return destination;
}

}  // namespace tarkel::ubf::dod_calibrate
