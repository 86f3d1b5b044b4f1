// tarkel_ambisonic_tables <bin dir> <native kit module>: writes the nominal Pellow calibration
// tables (assets/ambisonics/) and the synthetic Pellow demo take with its label and transcript
// sidecars and its DoA labels (assets/demo/) under <bin dir>, each through a temporary sibling
// renamed into place.
// The take's columns follow the bundled Pellow kit's WAV channel map, read from the kit module.
#include "doa_post/pellow_pass.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/text.h"
#include "foundation/tool_usage.h"
#include "pellow_model.h"
#include "tools/ambisonic_tables/cal_table_writer.h"
#include "vmblock/vmblock_abi_interface.h"

#include <dlfcn.h>
#include <sndfile.h>

#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using tarkel::foundation::write_err;

namespace {

constexpr const char* PELLOW_ACCESSOR = "vmblock_pellow_bformat_get_abi_interface";

bool fail(const fs::path& path, const std::string& why) {
    write_err("[ambisonic tables] cannot write " + path.string() + ": " + why + "\n");
    return false;
}

bool place(const fs::path& temporary, const fs::path& final_path) {
    std::error_code error;
    fs::rename(temporary, final_path, error);
    if (!error) return true;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail(final_path, error.message());
}

bool write_table(const fs::path& path, bool four) {
    tarkel::ambisonics::tables::CalTable table;
    if (four) {
        table.outputs = {"W", "X", "Y", "Z"};
        table.inputs = {"W", "L", "R", "Z"};
    }
    table.gain = [](const std::string& out, const std::string& in, std::size_t) {
        return std::complex<double>(tarkel::tools::nominal_gain(out, in), 0.0);
    };
    table.attributes = {{"title", four ? "Nominal Pellow B-format calibration, 3-D (W, L, R, Z to W, X, Y, Z)"
                                       : "Nominal Pellow B-format calibration, horizontal (W, L, R to W, X, Y)"},
                        {"comment",
                         "Nominal, not measured: the inverse of an ideal capsule model (W omnidirectional, L and R "
                         "cardioids 45 degrees left and right of the front, Z a vertical figure of eight), the "
                         "same at every frequency. Real Pellow recordings need the maker's measured tables."}};
    const fs::path temporary = path.string() + ".tmp";
    try {
        tarkel::ambisonics::tables::write_cal_table(temporary, table);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(path, tarkel::foundation::without_path(tarkel::foundation::error_text(e), temporary));
    }
    return place(temporary, path);
}

// File column of each of the kit's four inputs, from its WAV channel map (a nibble per input).
std::optional<std::array<int, 4>> pellow_columns(const fs::path& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        write_err(std::string("[ambisonic tables] cannot load the kit module: ") + dlerror() + "\n");
        return std::nullopt;
    }
    auto accessor = reinterpret_cast<void (*)(abi_interface_t*)>(dlsym(handle, PELLOW_ACCESSOR));
    std::optional<std::array<int, 4>> columns;
    if (accessor) {
        abi_interface_t record;
        std::memset(&record, 0, sizeof record);
        accessor(&record);
        std::array<int, 4> found{};
        bool valid = record.nb_algo_inputs == 4;
        for (int k = 0; k < 4 && valid; ++k) {
            found[static_cast<std::size_t>(k)] = static_cast<int>((record.wav_to_algo_channel_map >> (4 * k)) & 0xF);
            valid = found[static_cast<std::size_t>(k)] < 4;
        }
        if (valid) columns = found;
    }
    dlclose(handle);
    if (!columns) write_err(module.string() + ": no Pellow kit with four WAV columns\n");
    return columns;
}

bool write_take(const fs::path& path, const std::array<int, 4>& columns) {
    const std::vector<float> frames = tarkel::tools::demo_take(columns);
    const fs::path temporary = path.string() + ".tmp";
    SF_INFO info{};
    info.samplerate = tarkel::tools::DEMO_RATE;
    info.channels = 4;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!file) return fail(path, sf_strerror(nullptr));
    // The peak chunk carries a time stamp: without it two builds write the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto count = static_cast<sf_count_t>(frames.size() / 4);
    const bool written = sf_writef_float(file, frames.data(), count) == count;
    if (sf_close(file) != 0 || !written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(path, "short write");
    }
    return place(temporary, path);
}

bool write_rows(const fs::path& path, const std::vector<tarkel::tools::TakeLabel>& rows) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        for (const auto& row : rows)
            out << tarkel::foundation::format_fixed(row.start_s, 6) << '\t'
                << tarkel::foundation::format_fixed(row.end_s, 6) << '\t' << row.name << '\n';
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return fail(path, "short write");
        }
    }
    return place(temporary, path);
}

// The DoA labels a pass over the take is scored against (<stem>.txt beside it): each source's span
// as the take plays it, named as the room names it, with its direction where the room puts it, in
// the frame the pass reports in.
std::vector<tarkel::tools::TakeLabel> demo_doa_labels() {
    const std::vector<tarkel::tools::RoomSource> sources = tarkel::tools::room_sources();
    const std::vector<tarkel::tools::TakeLabel> spans = tarkel::tools::demo_transcript();
    std::vector<tarkel::tools::TakeLabel> labels;
    constexpr double degrees = 180.0 / std::numbers::pi;
    for (std::size_t i = 0; i < sources.size() && i < spans.size(); ++i) {
        // The sphere window's reading of the source (azimuth to the left, elevation downward) as
        // the pass takes it: its azimuth turned round, its elevation upward.
        const auto [x, y, z, e] = tarkel::doa_post::pellow_direction(-sources[i].from.azimuth * degrees,
                                                                     sources[i].from.elevation * degrees, 1.0);
        labels.push_back({spans[i].start_s, spans[i].end_s,
                          sources[i].name + " (" + tarkel::foundation::format_fixed(x, 4) + ", " +
                              tarkel::foundation::format_fixed(y, 4) + ", " + tarkel::foundation::format_fixed(z, 4) +
                              ")"});
    }
    return labels;
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::foundation::ToolUsage usage("tarkel_ambisonic_tables",
                                              "usage: tarkel_ambisonic_tables <bin dir> <native kit module>\n");
    const std::string_view names[] = {"<bin dir>", "<native kit module>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    const fs::path bin = fs::absolute(argv[1]);
    const fs::path tables = bin / "assets" / "ambisonics";
    const fs::path demo = bin / "assets" / "demo";
    for (const fs::path& folder : {tables, demo}) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fail(folder, error.message()) ? 0 : 1;
    }
    if (!write_table(tables / "ambisonic_filter_matrix_2d.nc", false) ||
        !write_table(tables / "ambisonic_filter_matrix.nc", true))
        return 1;
    const auto columns = pellow_columns(argv[2]);
    if (!columns) return 1;
    const bool ok = write_take(demo / "pellow_demo.wav", *columns) &&
                    write_rows(demo / "pellow_demo_labels.txt", tarkel::tools::demo_sections()) &&
                    write_rows(demo / "pellow_demo_transcript.txt", tarkel::tools::demo_transcript()) &&
                    write_rows(demo / "pellow_demo.txt", demo_doa_labels());
    return ok ? 0 : 1;
}
