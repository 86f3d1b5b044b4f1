// What ships beside the programs: the two builds of the module agree, they export the kits and
// templates the registry looks for, the kit configuration binds only what the module has, and the
// demo recording is the scene it claims to be.
#include "demo_scene.h"
#include "kit_hosts.h"
#include "kit_test_signals.h"
#include "kits/tarkel_config.h"
#include "tarkel_test_paths.h"
#include "vmblock/vmblock_abi_interface.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kit_test {
namespace {

// C2 B7 is the UTF-8 encoding of the middle dot. Group names are compared byte for byte, so the
// dot and the space on each side are all part of the match.
const std::string DOT = " \xC2\xB7 ";

/// Writes an interleaved signal as a float WAV, for listening to a failed comparison, and returns
/// its path. It stays after the run, so it goes to the folder the test runs in (its build folder
/// under ctest), not to the shared temporary folder where a planted link could redirect it.
std::string write_wav(const std::string& stem, const std::vector<float>& frames, int channels) {
    const auto path = std::filesystem::current_path() / (stem + ".wav");
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = channels;
    // Float samples are stored without integer quantisation, so differences near the 1e-5
    // tolerance survive in the file.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info)) {
        // The count is in frames, not samples: 6000 interleaved samples of 2 channels are 3000
        // frames.
        sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
        sf_close(file);
    }
    return path.string();
}

/// A configuration that opens a stream of any interface of the module.
Config config_for(const KitInfo& info) {
    Config config;
    // Only the parameters named below get a value; others, such as Window or Output EQ, are left
    // out of the map.
    for (const auto& p : info.params) {
        if (p.name == "Calibration") {
            Calibration cal;
            // The channel count has to equal the template's input count: a 2-channel calibration
            // makes create fail on the 4-mic template, and open then returns null.
            cal.nb_channels = static_cast<std::uint8_t>(info.n_in);
            config[p.name] = cal;
        } else if (p.name == "Mic Array") {
            std::vector<std::array<float, 7>> mics;
            // Capsules lie on a 20 mm circle in the x-z plane, 1.7 rad apart, so a small board has
            // no two in one place: k = 0 gives (0.02, 0, 0) and k = 1 about (-0.0026, 0, 0.0198).
            // All face +z.
            for (int k = 0; k < info.n_in; ++k)
                mics.push_back({0.02f * std::cos(1.7f * k), 0.0f, 0.02f * std::sin(1.7f * k), 0, 0, 1, 0});
            config[p.name] = mic_array_blob(mics, static_cast<std::uint32_t>(info.n_in));
        } else if (p.name == "Steer Azimuth") {
            // The f suffix matters: the value must be the float alternative of ParamValue.
            config[p.name] = 25.0f;
        }
    }
    return config;
}

TEST(KitBuilds, WasmAndNativeGiveTheSameRecordsAndOutputs) {
    Host& native = native_kits();
    Host& wasm = wasm_kits();
    // The loop below uses the native names on both hosts, so the lists have to match first. An
    // empty list would let the loop pass without comparing anything.
    ASSERT_EQ(native.accessors(), wasm.accessors());
    ASSERT_FALSE(native.accessors().empty());
    for (const auto& accessor : native.accessors()) {
        SCOPED_TRACE(accessor);
        const KitInfo info = native.info(accessor);
        // KitInfo's defaulted equality covers every field, including the parameter tables, so a
        // record that differs in one description or option fails here.
        EXPECT_EQ(info, wasm.info(accessor));
        // rates is a bit mask. A mode without the 16 kHz bit is opened at 48 kHz, and both builds
        // get the same choice.
        const std::uint32_t rate = (info.rates & VMBLOCK_ABI_SR_16000) ? 16000 : 48000;
        auto a = native.open(accessor, rate, config_for(info));
        auto b = wasm.open(accessor, rate, config_for(info));
        // open returns null when create fails, so this has to stop the test before either stream
        // is used.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->block_size(), b->block_size());
        // 3000 frames for each input, so a 4-input mode gets 12000 samples. Both builds run this
        // same vector, which leaves the build as the only difference.
        const auto input = noise(static_cast<std::size_t>(info.n_in) * 3000, 99);
        const auto x = a->run(input);
        const auto y = b->run(input);
        // The loop below indexes y by x's length, so unequal sizes must end the test here.
        ASSERT_EQ(x.size(), y.size());
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            worst = std::max(worst, std::abs(double(x[i]) - y[i]));
            peak = std::max(peak, std::abs(double(x[i])));
        }
        // Two silent outputs would agree perfectly; this makes sure there was a signal to compare.
        EXPECT_GT(peak, 0.01);
        // The bound grows with the signal but never falls below 1e-5: a peak of 1.0 allows 2e-5.
        EXPECT_LE(worst, 1e-5 * (1.0 + peak));  // float rounding (libm and contraction) only
        // The EXPECT above does not leave the test, so the same bound is checked again to write
        // the file only for a failed comparison. Keep the two expressions equal.
        if (worst > 1e-5 * (1.0 + peak)) {
            std::vector<float> difference(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) difference[i] = x[i] - y[i];
            ADD_FAILURE() << "difference written to "
                          << write_wav(accessor + "_native_minus_wasm", difference, info.n_out);
        }
    }
}

// Collects the (group, mode) pairs for lookup. Being a set, it merges accessors that share both
// names, so its size is not an accessor count.
std::set<std::pair<std::string, std::string>> module_modes(const Host& host) {
    std::set<std::pair<std::string, std::string>> modes;
    for (const auto& accessor : host.accessors()) {
        const auto info = host.info(accessor);
        modes.emplace(info.group, info.name);
    }
    return modes;
}

// A channel map packs one 4-bit entry per input, input 0 in the lowest bits: for 0x1F, input 0
// reads 0xF and input 1 reads 1. i must stay within 0 to 15, as a shift by 64 or more is
// undefined.
std::uint64_t nibble(std::uint64_t map, int i) { return (map >> (4 * i)) & 0xF; }

TEST(KitBuilds, ExportTheKitsAndTemplatesTheRegistryLooksFor) {
    Host& host = wasm_kits();
    const auto modes = module_modes(host);
    const std::string tolkar = "Modules Tarkel (Tolkar)" + DOT;
    const std::set<std::pair<std::string, std::string>> expected = {
        {"Tarkel Quad", "Passthrough"},
        {"Tarkel Quad", "Delay and Sum"},
        {"Tarkel Quad", "Beam and Omni"},
        {"Tarkel Quad", "All Beams"},
        {tolkar + "VMQ2200", "Endfire Beam"},
        {tolkar + "VMQ2200", "Omni"},
        {tolkar + "VMQ2210", "Endfire Beam"},
        {tolkar + "VMQ2210", "Omni"},
        {"Speakerphone AEC", "Echo Cancel"},
        {"USB Earbuds", "Earbud Mix"},
        {"XYZ + Omni Tarkel (Pellow)", "B-Format"},
        {"Vavoroziziv Uzizevirar" + DOT + "Calibration (2 mics)", "Calibrated Beam"},
        {"Vavoroziziv Uzizevirar" + DOT + "Calibration (4 mics)", "Calibrated Beam"},
    };
    // This is a subset check: further modes in the module do not fail it. The DoA Array modes are
    // checked separately below.
    for (const auto& mode : expected) EXPECT_TRUE(modes.count(mode)) << mode.first << " / " << mode.second;

    std::set<std::string> versions;
    for (const auto& accessor : host.accessors()) {
        const auto info = host.info(accessor);
        SCOPED_TRACE(info.group + " / " + info.name);
        versions.insert(info.version);
        EXPECT_EQ(info.instance, VMBLOCK_ABI_INSTANCE_MULTI);
        // Calibration templates as the registry recognises them: their input count is the capsule count.
        if (info.group.rfind("Vavoroziziv Uzizevirar", 0) == 0) {
            EXPECT_NE(info.group.find(" mics)"), std::string::npos);
            EXPECT_NE(info.group.find("Calibration ("), std::string::npos);
            EXPECT_NE(info.group.find("(" + std::to_string(info.n_in) + " mics)"), std::string::npos);
            // Fatal because params[0] is read next; it also keeps a second parameter from joining
            // a calibration template.
            ASSERT_EQ(info.params.size(), 1u);
            EXPECT_EQ(info.params[0].name, "Calibration");
            EXPECT_EQ(info.params[0].type, VMBLOCK_ABI_PARAM_BLOB);
            EXPECT_EQ(info.params[0].blob_type, VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB);
            EXPECT_EQ(info.params[0].applied, VMBLOCK_ABI_PARAM_APPLIED_CREATION);
        }
        // rfind with start position 0 can match only at index 0, so this is a prefix test.
        if (info.group.rfind("DoA Array" + DOT + "Mic Array (", 0) == 0) {
            EXPECT_EQ(info.group, "DoA Array" + DOT + "Mic Array (" + std::to_string(info.n_in) + " mics)");
            // Unlike a calibration, the board must arrive through a setter and not at creation. A
            // refused board then makes open throw, where a refused calibration makes it return
            // null.
            const bool has_array = std::any_of(info.params.begin(), info.params.end(), [](const ParamInfo& p) {
                return p.name == "Mic Array" && p.type == VMBLOCK_ABI_PARAM_BLOB && p.has_set &&
                       p.applied != VMBLOCK_ABI_PARAM_APPLIED_CREATION;
            });
            EXPECT_TRUE(has_array);
        }
    }
    // One entry in the set means that every accessor reported the same version string.
    EXPECT_EQ(versions.size(), 1u);
    EXPECT_FALSE(versions.begin()->empty());

    for (int n : {3, 4})
        for (const char* mode : {"Single Cardioid", "Summed Cardioids", "Manual Beam", "Autosteered Cardioids"})
            EXPECT_TRUE(modes.count({"DoA Array" + DOT + "Mic Array (" + std::to_string(n) + " mics)", mode}))
                << n << mode;

    // The parameters and shapes the registry and the panes rely on.
    const auto das = host.info(accessor_of(host, "Tarkel Quad", "Delay and Sum"));
    // The parameters are checked by position, because hosts apply the sets in table order.
    // Reordering the table breaks the checks below.
    ASSERT_EQ(das.params.size(), 3u);
    EXPECT_EQ(das.params[0].name, "Steer Azimuth");
    EXPECT_EQ(das.params[0].type, VMBLOCK_ABI_PARAM_FLOAT);
    EXPECT_EQ(das.params[0].applied, VMBLOCK_ABI_PARAM_APPLIED_STATIC);
    EXPECT_EQ(das.params[1].name, "Window");
    EXPECT_EQ(das.params[1].type, VMBLOCK_ABI_PARAM_ENUM);
    EXPECT_EQ(das.params[1].applied, VMBLOCK_ABI_PARAM_APPLIED_STATIC);
    EXPECT_EQ(das.params[2].name, "Output EQ");
    EXPECT_EQ(das.params[2].blob_type, VMBLOCK_ABI_BLOB_TYPE_BIQUADS);
    // Dynamic fits how the mode tests use it: they replace the EQ on an open stream between two
    // runs.
    EXPECT_EQ(das.params[2].applied, VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC);
    EXPECT_FALSE(das.mode_description.empty());

    const auto passthrough = host.info(accessor_of(host, "Tarkel Quad", "Passthrough"));
    EXPECT_EQ(passthrough.abi_version, 1);
    EXPECT_TRUE(passthrough.params.empty());

    const auto beam_omni = host.info(accessor_of(host, "Tarkel Quad", "Beam and Omni"));
    EXPECT_EQ(beam_omni.output_mode, VMBLOCK_ABI_OUTPUT_MODE_POLY);
    // The names follow the channel order of the interleaved output: the beam is channel 0 and the
    // capsule channel 1.
    EXPECT_EQ(beam_omni.output_names, (std::vector<std::string>{"Beam", "Omni"}));
    EXPECT_EQ(beam_omni.output_descriptions.size(), 2u);
    EXPECT_EQ(host.info(accessor_of(host, "Tarkel Quad", "All Beams")).output_mode, VMBLOCK_ABI_OUTPUT_MODE_POLY);

    // The echo canceller: version 3, input 0 a microphone, input 1 loopback channel 0 at WAV column 1.
    const auto aec = host.info(accessor_of(host, "Speakerphone AEC", "Echo Cancel"));
    EXPECT_EQ(aec.abi_version, 3);
    EXPECT_EQ(nibble(aec.loopback, 0), 0xFu);
    // 0 is a real channel here; an input without a channel in the map reads 0xF, as input 0 does
    // above.
    EXPECT_EQ(nibble(aec.loopback, 1), 0u);
    EXPECT_EQ(nibble(aec.wav, 1), 1u);

    // The earbuds have no capture-board channel but a full generic-device map.
    const auto earbuds = host.info(accessor_of(host, "USB Earbuds", "Earbud Mix"));
    for (int i = 0; i < earbuds.n_in; ++i) {
        EXPECT_EQ(nibble(earbuds.quonn, i), 0xFu);
        EXPECT_NE(nibble(earbuds.audiodev, i), 0xFu);
    }
}

std::filesystem::path shipped_config() { return std::filesystem::path(TARKEL_TEST_BIN_DIR) / "tarkel_config.json"; }

TEST(ShippedConfig, LoadsAndBindsOnlyKitsTheModuleHas) {
    const std::vector<std::filesystem::path> candidates = {shipped_config()};
    std::vector<tarkel::kits::HardwareEntry> entries;
    // entries is declared outside the macro because the assignment runs in the macro's own scope
    // and the result is needed afterwards.
    ASSERT_NO_THROW(entries = tarkel::kits::load_hardware_config(candidates));
    ASSERT_FALSE(entries.empty());

    Host& host = wasm_kits();
    const auto modes = module_modes(host);
    std::set<std::string> bound_groups, labels;
    for (const auto& entry : entries) {
        // label and required_channels are read without a null check, so every shipped entry must
        // have both. record_channels and abi_name are optional and are tested before use.
        const std::string label = entry.get("label")->as_text();
        SCOPED_TRACE(label);
        labels.insert(label);
        const auto* group = entry.get("abi_group_name");
        ASSERT_TRUE(group) << "every shipped kit binds a group";
        const std::string g = group->as_text();
        bound_groups.insert(g);
        const auto required = entry.get("required_channels")->as_int();
        bool any = false;
        for (const auto& accessor : host.accessors()) {
            const auto info = host.info(accessor);
            if (info.group != g) continue;
            any = true;
            for (int i = 0; i < info.n_in; ++i) {
                // Columns count from 0, so an input at column 3 needs required_channels of at
                // least 4. An input with no WAV column reads 15 and fails for any count up to 15.
                EXPECT_LT(static_cast<std::int64_t>(nibble(info.wav, i)), required);
            }
        }
        EXPECT_TRUE(any) << "no ABI group " << g;
        // The recorder keeps the columns the kit's modes read from the capture board.
        if (const auto* record = entry.get("record_channels")) {
            std::vector<std::uint64_t> columns;
            for (const auto& c : record->as_array()) columns.push_back(static_cast<std::uint64_t>(c.as_int()));
            for (const auto& accessor : host.accessors()) {
                const auto info = host.info(accessor);
                if (info.group != g) continue;
                for (int i = 0; i < info.n_in; ++i) {
                    // An input fed by loopback does not come from the capture board, so it needs
                    // no recorded column. The version test matters because a loopback map left at
                    // KitInfo's default of 0 would read as channel 0 for every input.
                    if (nibble(info.loopback, i) != 0xF && info.abi_version >= 3) continue;
                    EXPECT_NE(std::find(columns.begin(), columns.end(), nibble(info.quonn, i)), columns.end())
                        << info.name << " input " << i;
                }
            }
        }
        if (const auto* name = entry.get("abi_name")) {
            EXPECT_TRUE(modes.count({g, name->as_text()})) << name->as_text();
        }
    }
    EXPECT_TRUE(labels.count("Tolkar VMQ2200") && labels.count("Tolkar VMQ2210"));
    // Every fixed kit of the module is offered by some configuration kit.
    for (const auto& [group, name] : modes) {
        // The calibration and DoA Array groups are templates, not fixed kits, so no configuration
        // entry has to bind them.
        if (group.rfind("Vavoroziziv Uzizevirar", 0) == 0 || group.rfind("DoA Array", 0) == 0) continue;
        EXPECT_TRUE(bound_groups.count(group)) << group;
    }

    // The algorithms list orders only modes the module has.
    const auto document = tarkel::kits::load_raw(candidates);
    const auto* algorithms = document.get("algorithms");
    ASSERT_TRUE(algorithms);
    for (const auto& item : algorithms->as_array()) {
        const std::string g = item.get("tarkel")->as_text(), m = item.get("mode")->as_text();
        // Group and mode are looked up as a pair, so a valid mode name listed under the wrong
        // group fails.
        EXPECT_TRUE(modes.count({g, m})) << g << " / " << m;
    }
}

TEST(DemoRecording, IsTheSceneWithItsLabels) {
    const tarkel::tools::DemoScene scene;
    // The scene is synthesised afresh and compared with the stored file, so a change to
    // DemoScene's defaults or to synthesise fails here until the WAV and its labels match again.
    const auto expected = tarkel::tools::synthesise(scene);
    SF_INFO info{};
    SNDFILE* file = sf_open(TARKEL_DEMO_WAV, SFM_READ, &info);
    // With no handle to ask, the null argument makes libsndfile report the error of the last
    // failed open.
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.samplerate, scene.sample_rate);
    // Fatal because the buffer is sized from expected while the read below asks for info.frames
    // frames.
    ASSERT_EQ(static_cast<std::size_t>(info.frames) * 4, expected.size());
    std::vector<float> data(expected.size());
    EXPECT_EQ(sf_readf_float(file, data.data(), info.frames), info.frames);
    sf_close(file);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        worst = std::max(worst, std::abs(double(data[i]) - expected[i]));
        peak = std::max(peak, std::abs(double(expected[i])));
    }
    // One 24-bit step at full scale 1.0 is 2^-23, about 1.2e-7, so a sample may be off by at most
    // one step.
    EXPECT_LE(worst, 1.0 / (1 << 23));  // 24-bit quantisation
    EXPECT_LT(peak, 0.9);
    EXPECT_GT(peak, 0.1);

    const std::filesystem::path wav(TARKEL_DEMO_WAV);
    // The labels sit beside the recording: x.wav goes with x_labels.txt.
    std::ifstream sidecar(wav.parent_path() / (wav.stem().string() + "_labels.txt"));
    ASSERT_TRUE(sidecar);
    std::string line;
    std::size_t row = 0;
    const auto labels = tarkel::tools::labels(scene);
    while (std::getline(sidecar, line)) {
        // Guards the labels[row] reads below when the file has more lines than the scene has
        // labels.
        ASSERT_LT(row, labels.size());
        std::istringstream fields(line);
        std::string start, end, name;
        std::getline(fields, start, '\t');
        std::getline(fields, end, '\t');
        // Without a delimiter this takes the rest of the line, so a name may contain spaces.
        std::getline(fields, name);
        EXPECT_DOUBLE_EQ(std::stod(start), labels[row].start_s);
        EXPECT_DOUBLE_EQ(std::stod(end), labels[row].end_s);
        EXPECT_EQ(name, labels[row].name);
        ++row;
    }
    // Catches a file that ends early, which the loop alone would accept.
    EXPECT_EQ(row, 3u);
}

// On the recording's own sources, steering the Quad's beam at the talker instead of at the
// distractor raises the talker against the distractor.
TEST(DemoRecording, DelayAndSumTowardTheTalkerRaisesIt) {
    tarkel::tools::DemoScene scene;
    scene.duration_s = 6.0;
    // Each source is rendered alone, so the beam's output level can be measured for one without
    // the other mixed in.
    const auto talker = tarkel::tools::synthesise(scene, tarkel::tools::DemoPart::talker);
    const auto distractor = tarkel::tools::synthesise(scene, tarkel::tools::DemoPart::distractor);
    Host& host = native_kits();
    const auto das = accessor_of(host, "Tarkel Quad", "Delay and Sum");
    // Gives the talker's level over the distractor's, in dB, for one steering angle. Each run
    // opens its own stream, so no filter state passes from one source or angle to the next.
    auto ratio_db = [&](float steer) {
        const Config config = {{"Steer Azimuth", steer}};
        const auto t = host.open(das, 16000, config)->run(talker);
        const auto d = host.open(das, 16000, config)->run(distractor);
        // Only the later part is measured: at 16000 Hz, frames 48000 up to 95000 of the 96000.
        const int from = 3 * scene.sample_rate, to = 6 * scene.sample_rate - 1000;
        return db(rms(t, 1, 0, from, to) / rms(d, 1, 0, from, to));
    };
    // Subtracting the two ratios cancels the sources' own levels and leaves the effect of
    // steering: +4 dB toward the talker and -2 dB toward the distractor would count as 6 dB.
    EXPECT_GT(ratio_db(static_cast<float>(scene.talker_azimuth_deg)) -
                  ratio_db(static_cast<float>(scene.distractor_azimuth_deg)),
              3.0);
}

}  // namespace
}  // namespace kit_test
