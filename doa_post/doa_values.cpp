/*
 * Turns a timeline of tracked directions into a commented, tab-separated text and writes it to
 * disk. SettingsBlock keeps the run's settings as an ordered list, and setting_text gives each
 * value its printed form for the header. doa_values_text assembles header and rows in one string,
 * calling _as_angles for each row it keeps. write_doa_values calls it first and touches the disk
 * only once it has returned.
 */
#include "doa_post/doa_values.h"

#include "doa/doa_projection.h"
#include "doa_post/recording_pair.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tarkel::doa_post {

// The linear scan keeps keys unique and fixes the header's order: setting a, b, then a again
// leaves a first with its new value.
void SettingsBlock::set(std::string_view key, SettingValue value) {
    for (Item& item : items_)
        if (item.first == key) {
            item.second = std::move(value);
            return;
        }
    items_.emplace_back(std::string(key), std::move(value));
}

// The pointer refers into items_, so a later set that appends can reallocate the vector and leave
// it dangling.
const SettingValue* SettingsBlock::find(std::string_view key) const {
    for (const Item& item : items_)
        if (item.first == key) return &item.second;
    return nullptr;
}

// Each alternative of the variant has an overload of its exact type, so a bool is written as a
// flag and not converted to a number.
std::string setting_text(const SettingValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return foundation::literal_none(); }
        std::string operator()(bool flag) const { return foundation::literal_bool(flag); }
        std::string operator()(std::int64_t n) const { return foundation::literal_int(n); }
        std::string operator()(double real) const { return foundation::repr_real(real); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const std::vector<std::int64_t>& list) const {
            return foundation::literal_int_list(list);
        }
    };
    return std::visit(Visitor{}, value);
}

std::string local_iso_now() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct instead of a shared static one, so concurrent calls do
    // not overwrite each other.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::pair<double, double> _as_angles(double x, double y, double z) {
    const doa::DirectionAngles angles = doa::azimuth_elevation(x, y, z);
    return {angles.azimuth_deg, angles.elevation_deg};
}

std::pair<std::string, int> doa_values_text(const doa::DoaTimeline& timeline, const ValuesOptions& options,
                                            const std::filesystem::path& out_path) {
    // An empty timeline passes with a rate of 0, since no time is divided: the text is then the
    // header alone and the count 0.
    if (options.sample_rate == 0 && !timeline.empty()) throw signal::InvalidArgument("sample_rate must not be 0");
    std::string text;
    auto line = [&text](std::string_view content) {
        text += content;
        text += '\n';
    };
    line("# Velmora Tarkel Interface \xE2\x80\x94 direction-of-arrival values");
    line("# source: " + (options.source_name.empty() ? stem_of(out_path) : options.source_name));
    line("# generated: " + options.now());
    line("# sample_rate: " + std::to_string(options.sample_rate) + " Hz");
    if (options.settings && !options.settings->empty()) {
        line("#");
        line("# --- settings this run used ---");
        // Widths count code points, not bytes, so names outside ASCII line up too. With the keys
        // kit and input_cols the width is 10 and kit gets 7 spaces; the subtraction cannot wrap,
        // as width is the maximum over the same keys.
        std::size_t width = 0;
        for (const auto& [key, value] : options.settings->items())
            width = std::max(width, foundation::code_points(key).size());
        for (const auto& [key, value] : options.settings->items())
            line("# " + key + std::string(width - foundation::code_points(key).size(), ' ') + " : " +
                 setting_text(value));
    }
    line("#");
    line("# Direction is a vector in the microphone array's frame:");
    line("#   +x right, +y up, +z straight ahead (camera perspective).");
    line("# It is SCALED BY CONFIDENCE, so its length equals the energy");
    line("# column (0..1); normalise it if you want a pure direction.");
    line("# azimuth_deg is positive to the right, elevation_deg positive up,");
    line("# and both are unaffected by the scaling.");
    line("#");
    line("time_s\ttrack\tx\ty\tz\tenergy\tazimuth_deg\televation_deg");
    int rows = 0;
    for (const doa::DoaTimelineEntry& update : timeline) {
        // The casts avoid integer division: sample 24000 at 48000 Hz gives 0.5000, not 0.
        const std::string time = foundation::format_fixed(
            static_cast<double>(update.sample_index) / static_cast<double>(options.sample_rate), 4);
        // The track column is the position in the update, so a skipped track leaves a gap:
        // energies 0 and 0.6 with only_locked write just track 1.
        for (std::size_t track = 0; track < update.tracks.size(); ++track) {
            const doa::DoaTrack& t = update.tracks[track];
            // A NaN energy is not at most 0, so it is written.
            if (options.only_locked && t.energy <= 0.0f) continue;
            // Angles come from the unrounded components, so a faint track whose x, y and z all
            // print as zero can still show a direction.
            const auto [azimuth, elevation] = _as_angles(t.x, t.y, t.z);
            line(time + '\t' + std::to_string(track) + '\t' + foundation::format_fixed(t.x, 4, true) + '\t' +
                 foundation::format_fixed(t.y, 4, true) + '\t' + foundation::format_fixed(t.z, 4, true) + '\t' +
                 foundation::format_fixed(t.energy, 5) + '\t' + foundation::format_fixed(azimuth, 2, true) + '\t' +
                 foundation::format_fixed(elevation, 2, true));
            ++rows;
        }
    }
    // Without the move, building the pair would copy the whole text.
    return {std::move(text), rows};
}

int write_doa_values(const std::filesystem::path& out_path, const doa::DoaTimeline& timeline,
                     const ValuesOptions& options) {
    auto [text, rows] = doa_values_text(timeline, options, out_path);
    foundation::write_file_atomically(out_path, text);
    return rows;
}

}  // namespace tarkel::doa_post
