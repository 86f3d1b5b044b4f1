// tarkel_polar_assets <kit config.json> <out folder>: writes the polar data the program ships in
// place of a maker's measurements. Each bundled kit whose capsule positions are known gets a
// free-field simulation (ideal capsules of the kit's directivity, plane waves from every 5 degrees
// of the horizontal plane, white self-noise); index.json lists their modes and names every other kit as skipped; a
// deterministic speech-like clip serves the Speech stimulus. Every file goes through a temporary
// sibling renamed into place, and two runs write identical bytes.
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "foundation/tool_usage.h"
#include "polar/measurement_file.h"
#include "polar/pcg64.h"
#include "polar/polar_pattern.h"
#include "polar/polar_records.h"
#include "vmblock/tarkels/tarkel_geometry.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using tarkel::foundation::Object;
using tarkel::foundation::Value;

namespace {

constexpr std::int64_t RATE = 48000;
constexpr std::size_t IR_SAMPLES = 1024;
constexpr std::size_t SINC_TAPS = 255;
constexpr double BULK_DELAY = 256.0;
constexpr double KAISER_BETA = 8.0;
constexpr double PASCAL_GAIN = 0.05;      // -26 dBFS per pascal
constexpr double SELF_NOISE_PSD = 1e-10;  // FS^2 / Hz, white
constexpr std::size_t NOISE_FFT = 4096;
constexpr double ANGLE_STEP = 5.0;
constexpr const char* SKIP_REASON = "no simulated measurement for this kit";

// How strongly a capsule hears a plane wave from azimuth `az_rad` (0 ahead, +90 degrees to the
// right), relative to its on-axis level.
using Directivity = double (*)(double az_rad);

double omni(double) { return 1.0; }
double cardioid_ahead(double az) { return 0.5 + 0.5 * std::cos(az); }
// The Pellow capsules by the nominal model the kit's B-Format mode and the ambisonic tables use:
// L and R cardioids aimed 45 degrees left and right of the front, Z a vertical figure of eight
// with its null on the horizon.
double cardioid_left_45(double az) { return 0.5 + 0.5 * std::cos(az + std::numbers::pi / 4.0); }
double cardioid_right_45(double az) { return 0.5 + 0.5 * std::cos(az - std::numbers::pi / 4.0); }
double vertical_figure_of_eight(double) { return 0.0; }

struct SimulatedKit {
    std::int64_t id;
    const char* group;  // the kit's ABI group name
    std::vector<std::array<double, 3>> positions_m;
    std::vector<std::string> channels;
    std::vector<Directivity> directivity;  // one per capsule
    double spacing_m;
    const char* capsules;  // the measurement's note on its capsules
};

std::vector<std::string> numbered(std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t c = 0; c < n; ++c) names.push_back("M" + std::to_string(c + 1));
    return names;
}

std::vector<SimulatedKit> simulated_kits() {
    std::vector<std::array<double, 3>> quad;
    for (const auto& p : tarkel_quad_pos_m) quad.push_back({p[0], p[1], p[2]});
    const auto endfire = [](double spacing) {
        return std::vector<std::array<double, 3>>{{0.0, 0.0, spacing / 2.0}, {0.0, 0.0, -spacing / 2.0}};
    };
    // The Sound Tracking board's four cardioids (its doa_mic_array.json): the corners of a 48 mm
    // square, facing the scene.
    const double half = TARKEL_SOUND_TRACKING_HALF_SIDE_M;
    const std::vector<std::array<double, 3>> square = {
        {-half, -half, 0.0}, {-half, half, 0.0}, {half, half, 0.0}, {half, -half, 0.0}};
    return {
        {1, "Tarkel Quad", quad, numbered(4), {omni, omni, omni, omni}, quad[1][0] - quad[0][0], "ideal omni"},
        {2,
         "Modules Tarkel (Tolkar) \u00b7 VMQ2200",
         endfire(TARKEL_TOLKAR_VMQ2200_SPACING_M),
         numbered(2),
         {omni, omni},
         TARKEL_TOLKAR_VMQ2200_SPACING_M,
         "ideal omni"},
        {3,
         "Modules Tarkel (Tolkar) \u00b7 VMQ2210",
         endfire(TARKEL_TOLKAR_VMQ2210_SPACING_M),
         numbered(2),
         {omni, omni},
         TARKEL_TOLKAR_VMQ2210_SPACING_M,
         "ideal omni"},
        {4,
         "XYZ + Omni Tarkel (Pellow)",
         std::vector<std::array<double, 3>>(4, {0.0, 0.0, 0.0}),
         {"W", "L", "R", "Z"},
         {omni, cardioid_left_45, cardioid_right_45, vertical_figure_of_eight},
         0.0,
         "coincident: W omni, L and R cardioids 45 degrees left and right, Z a vertical figure of eight"},
        {5,
         "Sound Tracking (Wadrel)",
         square,
         numbered(4),
         {cardioid_ahead, cardioid_ahead, cardioid_ahead, cardioid_ahead},
         2.0 * half,
         "ideal cardioids facing the scene"},
    };
}

// A Kaiser-windowed sinc of SINC_TAPS taps centred on `delay` samples, in an IR_SAMPLES response.
std::vector<double> delayed_impulse(double delay) {
    std::vector<double> h(IR_SAMPLES, 0.0);
    const auto centre = static_cast<std::ptrdiff_t>(std::lround(delay));
    const double half = static_cast<double>(SINC_TAPS - 1) / 2.0;
    const double norm = std::cyl_bessel_i(0.0, KAISER_BETA);
    for (std::ptrdiff_t k = -static_cast<std::ptrdiff_t>(half); k <= static_cast<std::ptrdiff_t>(half); ++k) {
        const std::ptrdiff_t n = centre + k;
        if (n < 0 || n >= static_cast<std::ptrdiff_t>(IR_SAMPLES)) continue;
        const double t = static_cast<double>(n) - delay;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double r = static_cast<double>(k) / half;
        const double window = std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        h[static_cast<std::size_t>(n)] = sinc * window;
    }
    return h;
}

tarkel::polar::Measurement simulate(const SimulatedKit& kit) {
    using tarkel::signal::NdArray;
    using tarkel::signal::Shape;
    tarkel::polar::Measurement m;
    m.id = kit.id;
    std::vector<double> angles;
    for (double a = 0.0; a < 360.0; a += ANGLE_STEP) angles.push_back(a);
    m.angles = NdArray<double>::vector(angles);
    const std::size_t channels = kit.positions_m.size();
    m.channels = kit.channels;
    m.sample_rate = RATE;
    m.ir = NdArray<float>(Shape{angles.size(), channels, IR_SAMPLES});
    for (std::size_t a = 0; a < angles.size(); ++a) {
        // A source at azimuth az lies along (sin az, 0, cos az); a capsule nearer to it hears
        // the wave earlier by its projection on that direction.
        const double az = angles[a] * std::numbers::pi / 180.0;
        const std::array<double, 3> toward = {std::sin(az), 0.0, std::cos(az)};
        for (std::size_t c = 0; c < channels; ++c) {
            const auto& p = kit.positions_m[c];
            const double early_s = (p[0] * toward[0] + p[1] * toward[1] + p[2] * toward[2]) / TARKEL_SOUND_SPEED_MPS;
            const std::vector<double> h = delayed_impulse(BULK_DELAY - early_s * static_cast<double>(RATE));
            const double gain = PASCAL_GAIN * kit.directivity[c](az);
            for (std::size_t t = 0; t < IR_SAMPLES; ++t) m.ir(a, c, t) = static_cast<float>(gain * h[t]);
        }
    }
    NdArray<float> noise(Shape{channels, NOISE_FFT / 2 + 1});
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t k = 0; k < NOISE_FFT / 2 + 1; ++k) noise(c, k) = static_cast<float>(SELF_NOISE_PSD);
    m.noise_psd = std::move(noise);
    m.frequency_spacing = static_cast<double>(RATE) / static_cast<double>(NOISE_FFT);
    m.attrs.set("simulated", Value(true));
    m.attrs.set("kit", Value(std::string(kit.group)));
    m.attrs.set("generator", Value("tools/polar_assets"));
    m.attrs.set("spacing_m", Value(kit.spacing_m));
    m.attrs.set("capsules", Value(std::string(kit.capsules)));
    return m;
}

// index.json: one kit entry per simulated kit with every bundled mode of it, in the kit
// configuration's order; every other bundled kit skipped whole.
Value index_document(const Value& config, const std::vector<SimulatedKit>& kits) {
    std::map<std::string, std::vector<std::string>> modes;
    for (const Value& algorithm : config.get("algorithms")->as_array())
        modes[algorithm.get("tarkel")->as_text()].push_back(algorithm.get("mode")->as_text());
    std::vector<std::string> groups;
    for (const Value& hardware : config.get("hardware")->as_array()) {
        if (const Value* group = hardware.get("abi_group_name")) groups.push_back(group->as_text());
        if (const Value* variants = hardware.get("variants"))
            for (const Value& variant : variants->as_array())
                if (const Value* group = variant.get("abi_group_name")) groups.push_back(group->as_text());
    }
    Value::Array kit_entries;
    std::set<std::string> simulated;
    for (const SimulatedKit& kit : kits) {
        simulated.insert(kit.group);
        Object entry;
        entry.set("tarkel", Value(kit.group));
        entry.set("measurement_id", Value(kit.id));
        Value::Array order;
        for (const std::string& channel : kit.channels) order.emplace_back(channel);
        entry.set("binary_input_order", Value(std::move(order)));
        Value::Array listed;
        for (const std::string& mode : modes[kit.group]) {
            Object listing;
            listing.set("mode", Value(mode));
            listed.emplace_back(std::move(listing));
        }
        entry.set("modes", Value(std::move(listed)));
        kit_entries.emplace_back(std::move(entry));
    }
    Value::Array skipped;
    for (const std::string& group : groups) {
        if (simulated.contains(group)) continue;
        Object skip;
        skip.set("tarkel", Value(group));
        skip.set("prefix", Value(false));
        skip.set("reason", Value(SKIP_REASON));
        skipped.emplace_back(std::move(skip));
    }
    Object doc;
    doc.set("schema", Value(static_cast<std::int64_t>(tarkel::polar::INDEX_SCHEMA)));
    doc.set("_doc", Value("Simulated from the bundled kits' capsule positions and directivities by "
                          "tools/polar_assets (free field, ideal capsules, white self-noise); not measured."));
    doc.set("kits", Value(std::move(kit_entries)));
    doc.set("skipped", Value(std::move(skipped)));
    return Value(std::move(doc));
}

// Two-pole resonance at `freq` Hz with `bandwidth` Hz, unity gain at its peak.
struct Resonator {
    double a1, a2, gain, y1 = 0.0, y2 = 0.0;
    Resonator(double freq, double bandwidth) {
        const double r = std::exp(-std::numbers::pi * bandwidth / static_cast<double>(RATE));
        a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * freq / static_cast<double>(RATE));
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// 12 s of a speech-like signal: syllables at 4 Hz of a pulse source whose pitch falls through
// each phrase, shaped by three formants that move from syllable to syllable, a fricative burst on
// every third syllable, and half-second pauses at 4 s and 8 s. Peak -3 dBFS.
std::vector<float> speech_like() {
    const std::size_t frames = 12 * static_cast<std::size_t>(RATE);
    std::vector<double> y(frames, 0.0);
    tarkel::polar::Pcg64 rng(20240117);
    const std::array<std::array<double, 3>, 4> vowels = {
        {{730.0, 1090.0, 2440.0}, {270.0, 2290.0, 3010.0}, {570.0, 840.0, 2410.0}, {530.0, 1840.0, 2480.0}}};
    double phase = 0.0;
    double previous_noise = 0.0;
    std::size_t syllable_seen = SIZE_MAX;
    std::vector<Resonator> formants;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / static_cast<double>(RATE);
        const bool pause = (t >= 4.0 && t < 4.5) || (t >= 8.0 && t < 8.5);
        const double phrase_start = t < 4.5 ? 0.0 : (t < 8.5 ? 4.5 : 8.5);
        const auto syllable = static_cast<std::size_t>(t * 4.0);
        if (syllable != syllable_seen) {
            syllable_seen = syllable;
            const auto& v = vowels[syllable % vowels.size()];
            formants = {Resonator(v[0], 80.0), Resonator(v[1], 100.0), Resonator(v[2], 140.0)};
        }
        const double within = t * 4.0 - static_cast<double>(syllable);
        const double envelope = pause ? 0.0 : std::pow(std::sin(std::numbers::pi * within), 2.0);
        const double f0 = 190.0 - 20.0 * (t - phrase_start);  // falls through the phrase
        phase += f0 / static_cast<double>(RATE);
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        double voiced = 0.0;
        for (Resonator& r : formants) voiced += r.step(pulse);
        const double white = 2.0 * rng.next_double() - 1.0;
        const double hiss = white - previous_noise;  // a first difference: the high band
        previous_noise = white;
        const bool fricative = syllable % 3 == 2 && within > 0.6 && !pause;
        y[n] = envelope * voiced + (fricative ? 0.02 * hiss : 0.0);
    }
    double peak = 0.0;
    for (const double v : y) peak = std::max(peak, std::abs(v));
    const double scale = std::pow(10.0, -3.0 / 20.0) / peak;
    std::vector<float> out(frames);
    for (std::size_t n = 0; n < frames; ++n) out[n] = static_cast<float>(y[n] * scale);
    return out;
}

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
    tarkel::foundation::write_err("polar_assets: cannot write " + path.string() + ": " + reason + "\n");
    std::exit(1);
}

void place(const fs::path& temporary, const fs::path& path) {
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail(path, error.message());
    }
}

void write_text(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        out.close();
        if (!out) fail(path, std::error_code(errno, std::generic_category()).message());
    }
    place(temporary, path);
}

void write_flac(const fs::path& path, const std::vector<float>& samples) {
    const fs::path temporary = path.string() + ".tmp";
    SF_INFO info{};
    info.samplerate = static_cast<int>(RATE);
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!file) fail(path, sf_strerror(nullptr));
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_float(file, samples.data(), count) == count;
    const std::string reason = sf_strerror(file);
    if (sf_close(file) != 0 || !written) fail(path, reason);
    place(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::foundation::ToolUsage usage("tarkel_polar_assets",
                                              "usage: tarkel_polar_assets <kit config.json> <out folder>\n");
    const std::string_view names[] = {"<kit config.json>", "<out folder>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    const fs::path out = argv[2];
    std::error_code error;
    fs::create_directories(out, error);
    if (error) fail(out, error.message());
    const std::vector<SimulatedKit> kits = simulated_kits();
    for (const SimulatedKit& kit : kits) {
        const fs::path path = out / (std::to_string(kit.id) + ".npz");
        try {
            tarkel::polar::write_measurement(path, simulate(kit));
        } catch (const std::exception& e) {
            fail(path, tarkel::foundation::without_path(tarkel::foundation::error_text(e), path));
        }
    }
    const fs::path index = out / std::string(tarkel::polar::INDEX_NAME);
    try {
        write_text(index, tarkel::foundation::json_document(index_document(
                              tarkel::foundation::parse_json(tarkel::foundation::read_file(argv[1])), kits)));
    } catch (const std::exception& e) {
        fail(index, tarkel::foundation::without_path(tarkel::foundation::error_text(e), index));
    }
    write_flac(out / std::string(tarkel::polar::SPEECH_NAME), speech_like());
    return 0;
}
