// The tracker engine against test builds of the tracker block: what construction hands the block
// and in which order, each way construction fails and what it has released by then, the hops'
// input blocks, the controls, release, and the engine used from two threads.
#include "doa/orbeck_doa_engine.h"

#include "doa/tests/tracker_modules.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace wasm = plugin_hosts::wasm;
using testing::TrackerModule;
using tarkel::testing::CapturedStderr;
using tarkel::testing::message_of;

// One line per call that the test build receives. The sizes follow from the default board: 4 mics
// of 7 floats at 4 bytes are 112, 4 column numbers are 16, and 8 rows of 128 floats are 4096. The
// last three mallocs have no free here because the hop areas stay until the engine closes.
const std::string DEFAULT_BUILD_LOG =
    "malloc 112\nmalloc 16\nset_mic_geometry 4 8\nfree\nfree\n"  // the geometry, both areas freed
    "malloc 24\nget_config\nfree\n"                              // the configuration check
    "malloc 5\nmodel mini\nfree\n"                               // "mini" and its zero byte
    "create\n"
    "malloc 4096\nmalloc 60\nmalloc 32\n"  // the hop areas: 8 rows of 512 bytes, tracks, directions
    "set_bypass_mask 0\n";
// The three frees belong to the hop areas. The tracker is destroyed before the model that was
// loaded ahead of it, the reverse of construction.
const std::string CLOSE_LOG = "destroy\nmodel_free\nfree\nfree\nfree\n";

// A generic array of three mics on 12 feed columns, without a speed of sound.
EngineSpec generic_spec(std::optional<double> speed = std::nullopt) {
    // The highest column, 11, needs a feed at least 12 wide. Members not named here, such as the
    // model, keep the defaults of EngineSpec. Designated initialisers have to follow the order in
    // which the struct declares its members.
    return EngineSpec{
        .array = "generic",
        .mics = std::vector<MicRecord>{{-20, 0, 0, 0, 0, 1, 1}, {20, 0, 0, 0, 0, 1, 1}, {0, 30, 0, 0, 0, 1, 0}},
        .mic_columns = std::vector<int>{0, 5, 11},
        .n_input_channels = 12,
        .sound_speed_mps = speed};
}

// `rows` rows of 128 samples: row r holds 100 r + s / 128 at sample s.
std::vector<float> numbered_hop(int rows) {
    // Row and sample can be read back from a value: 300.5 is row 3, sample 64. The values are
    // multiples of 1/128 that a float holds exactly, so a swapped row or a shift by one sample
    // fails an exact comparison.
    std::vector<float> hop;
    for (int r = 0; r < rows; ++r)
        for (int s = 0; s < HOP_SIZE; ++s) hop.push_back(100.0f * r + static_cast<float>(s) / 128.0f);
    return hop;
}

// The number of rows comes from the length: 1024 samples give 8 rows. The view is made from the
// vector's pointer, so keep the vector alive while the view is in use.
HopView view(const std::vector<float>& hop) { return HopView::matrix(hop.data(), hop.size() / HOP_SIZE, HOP_SIZE); }

// The block the tracker was handed: rows of `numbered_hop` by `sources` (-1: a zero row), times `gain`.
std::vector<float> expected_block(const std::vector<int>& sources, float gain) {
    // Sources {-1, 0} with gain 10 give 128 zeros and then row 0 times ten, where sample 64 is
    // 5.0.
    std::vector<float> block;
    for (int source : sources)
        for (int s = 0; s < HOP_SIZE; ++s)
            block.push_back(source < 0 ? 0.0f : (100.0f * source + static_cast<float>(s) / 128.0f) * gain);
    return block;
}

// ---- construction ----

TEST(EngineConstruction, TheDefaultSpecHandsTheBlockTheTarkelBoard) {
    // The module outlives the engine, so its log can still be read after the inner scope has
    // closed the engine.
    const TrackerModule module(DOA_TRACKER_RECORDING);
    const CapturedStderr err;
    {
        OrbeckDoaEngine engine(true, DEFAULT_SPEC, module.opener());
        EXPECT_TRUE(engine.ok());
        EXPECT_EQ(*engine.spec(), DEFAULT_SPEC);
        EXPECT_EQ(module.log(), DEFAULT_BUILD_LOG) << "no speed, grid, rate or hold call";
        // The board spans 48 mm, so each corner is 24 mm from the centre on both axes, and the
        // block takes metres. Each mic is 7 floats: position, direction, pattern code.
        const float q = 0.024f;
        EXPECT_EQ(module.geometry(), (std::vector<float>{-q, -q, 0, 0, 0, 1, 1, -q, q,  0, 0, 0, 1, 1,
                                                         q,  q,  0, 0, 0, 1, 1, q,  -q, 0, 0, 0, 1, 1}));
        EXPECT_EQ(module.columns(), (std::vector<std::uint32_t>{1, 3, 5, 7}));
        EXPECT_EQ(module.width(), 8u);
        EXPECT_EQ(module.model(), "mini");
    }
    EXPECT_EQ(module.log(), DEFAULT_BUILD_LOG + CLOSE_LOG) << "leaving the scope closes it";
    EXPECT_EQ(err.text(), "");
}

// Each row sets something the default leaves out and looks for its trace in the log. The grid call
// carries a shape code, 0 for the half-sphere and 1 for the ring, and a point count. A rate of 0
// is still sent, unlike an unset one, and comes right after create. A feed of 12 needs 12 x 128 x
// 4 = 6144 bytes.
TEST(EngineConstruction, EachFieldReachesItsCall) {
    struct Row {
        const char* name;
        EngineSpec spec;
        std::string expect_in_log;
    };
    for (const Row& row : {
             Row{"the ring at its default count", EngineSpec{.search_grid = "ring"}, "set_search_grid 1 0\n"},
             Row{"a dense half-sphere", EngineSpec{.grid_points = 2000}, "set_search_grid 0 2000\n"},
             Row{"a rate of 0", EngineSpec{.tracked_source_rate = 0.0}, "create\nset_tracked_source_rate 0\n"},
             Row{"a hold", EngineSpec{.hold_latency_s = 0.5}, "set_hold_latency 0.5\n"},
             Row{"a speed of sound", generic_spec(340.0), "set_sound_speed 340\n"},
             Row{"a generic feed of 12", generic_spec(), "malloc 6144\n"},
             Row{"the heavy model", EngineSpec{.model = "heavy"}, "malloc 6\nmodel heavy\n"},
         }) {
        SCOPED_TRACE(row.name);
        const TrackerModule module(DOA_TRACKER_RECORDING);
        OrbeckDoaEngine engine(true, row.spec, module.opener());
        EXPECT_NE(module.log().find(row.expect_in_log), std::string::npos) << module.log();
    }
}

TEST(EngineConstruction, ThePresetsSpansAndTheGenericGeometry) {
    const auto x_of = [](const std::vector<float>& g) {
        std::vector<float> xs;
        for (std::size_t i = 0; i < g.size(); i += 7) xs.push_back(g[i]);
        return xs;
    };
    const auto y_of = [](const std::vector<float>& g) {
        std::vector<float> ys;
        for (std::size_t i = 1; i < g.size(); i += 7) ys.push_back(g[i]);
        return ys;
    };
    const TrackerModule module(DOA_TRACKER_RECORDING);
    {
        // A negative span is no error here: v_mm = -3 falls back to the board's 48, giving ±0.024,
        // while h_mm = 60 gives ±0.030.
        OrbeckDoaEngine wide(true, EngineSpec{.h_mm = 60.0, .v_mm = -3.0}, module.opener());
        EXPECT_EQ(x_of(module.geometry()), (std::vector<float>{-0.030f, -0.030f, 0.030f, 0.030f}));
        EXPECT_EQ(y_of(module.geometry()), (std::vector<float>{-0.024f, 0.024f, 0.024f, -0.024f})) << "its own span";
    }
    {
        OrbeckDoaEngine corbex(true, EngineSpec{.array = "corbex4"}, module.opener());
        EXPECT_EQ(x_of(module.geometry()), (std::vector<float>{0.055f, 0.055f, -0.055f, -0.055f}));
        EXPECT_EQ(module.geometry()[6], 0.0f) << "omni";
    }
    {
        OrbeckDoaEngine generic(true, generic_spec(), module.opener());
        EXPECT_EQ(x_of(module.geometry()), (std::vector<float>{-0.020f, 0.020f, 0.0f}));
        EXPECT_EQ(module.columns(), (std::vector<std::uint32_t>{0, 5, 11}));
        EXPECT_EQ(module.width(), 12u);
    }
    // Two engines one after the other: the second runs the defaults, not the first's.
    const TrackerModule fresh(DOA_TRACKER_RECORDING);
    // ring is still alive when plain is built, yet the expected log holds plain's calls alone, so
    // log() covers the latest instance.
    OrbeckDoaEngine ring(true, EngineSpec{.h_mm = 70.0, .search_grid = "ring"}, fresh.opener());
    OrbeckDoaEngine plain(true, DEFAULT_SPEC, fresh.opener());
    EXPECT_EQ(fresh.log(), DEFAULT_BUILD_LOG);
}

// A missing or failing get_config leaves the engine usable and prints nothing. The reported
// channel count is compared with the width of the spec, so the module that reports 8 is silent for
// the default board and warns for the generic feed of 12.
TEST(EngineConstruction, TheConfigurationCheckIsBestEffort) {
    struct Row {
        const char* name;
        std::string module;
        EngineSpec spec;
        std::string err;
    };
    for (const Row& row : {
             Row{"no get_config", DOA_TRACKER_NO_GET_CONFIG, DEFAULT_SPEC, ""},
             Row{"get_config failing", DOA_TRACKER_GET_CONFIG_FAILS, DEFAULT_SPEC, ""},
             Row{"8 channels reported for 8", DOA_TRACKER_CONFIG_8, DEFAULT_SPEC, ""},
             Row{"8 channels reported for 12", DOA_TRACKER_CONFIG_8, generic_spec(),
                 "[doa-engine] WARNING: wasm module reports n_input_channels=8 hop=128, this build assumes 12/128\n"},
         }) {
        SCOPED_TRACE(row.name);
        const TrackerModule module(row.module);
        const CapturedStderr err;
        OrbeckDoaEngine engine(true, row.spec, module.opener());
        EXPECT_TRUE(engine.ok());
        EXPECT_EQ(err.text(), row.err);
        EXPECT_NE(module.log().find("malloc 24\n"), std::string::npos);
        // Looks for a free directly followed by the allocation for the model name, 5 bytes for
        // "mini". The frees after the geometry can't match by mistake, since malloc 24 comes next
        // there.
        EXPECT_NE(module.log().find("free\nmalloc " + std::to_string(row.spec.model.size() + 1)), std::string::npos)
            << "its area freed";
    }
}

// ---- failures, and what each has released when it leaves ----

TEST(EngineConstruction, FailuresNameTheirCauseAndReleaseWhatTheTableSays) {
    // The logs show how far construction came: geometry, speed of sound, configuration check,
    // model, grid, create, hold. An unknown array is refused before an instance is opened. The
    // engine passes a speed of -5 and 20000 grid points on to the block, and the block's refusal
    // becomes a DoaEngineError.
    struct Row {
        const char* name;
        std::string module;
        EngineSpec spec;
        std::string message;
        std::string log;  ///< the block's whole log at the failure ("-": no instance opened)
    };
    // The log pieces of a default build in order; head runs up to the loaded model. Rows with the
    // generic array spell out their own sizes: 3 mics x 7 floats x 4 bytes = 84, and 3 columns x 4
    // bytes = 12.
    const std::string geometry = "malloc 112\nmalloc 16\nset_mic_geometry 4 8\nfree\nfree\n";
    const std::string check = "malloc 24\nget_config\nfree\n";
    const std::string model = "malloc 5\nmodel mini\nfree\n";
    const std::string head = geometry + check + model;
    const std::string missing = "This build of vmblock_tarkels.vmp2 has no ";
    const std::string rebuild = " can't be used. Rebuild it with 'build.bat wasm'.";
    EngineSpec no_mics = generic_spec();
    no_mics.mics = std::vector<MicRecord>{};
    EngineSpec generic_on_ring = generic_spec();
    for (const Row& row : {
             Row{"an unknown array", DOA_TRACKER_RECORDING, EngineSpec{.array = "quad"}, "Unknown DoA array 'quad'.",
                 "-"},
             Row{"a generic array without mics", DOA_TRACKER_RECORDING, no_mics, "Unknown DoA array 'generic'.", "-"},
             Row{"the geometry refused", DOA_TRACKER_GEOMETRY_REFUSED, DEFAULT_SPEC,
                 "vmblock rejected the array geometry (4 mics, columns [1, 3, 5, 7], 8 input channels).", geometry},
             Row{"a speed without its export", DOA_TRACKER_NO_SOUND_SPEED, generic_spec(340.0),
                 missing + "vmblock_spaced_cardioids_doa_set_sound_speed(), so the speed of sound" + rebuild,
                 "malloc 84\nmalloc 12\nset_mic_geometry 3 12\nfree\nfree\n"},
             Row{"the speed refused", DOA_TRACKER_RECORDING, generic_spec(-5.0),
                 "vmblock rejected the speed of sound (-5.0 m/s).",
                 "malloc 84\nmalloc 12\nset_mic_geometry 3 12\nfree\nfree\nset_sound_speed -5\n"},
             Row{"an unknown model", DOA_TRACKER_RECORDING, EngineSpec{.model = "x"},
                 "Couldn't load the rnnoise model 'x'.", geometry + check + "malloc 2\nmodel x\nfree\n"},
             Row{"a grid spelled Ring", DOA_TRACKER_RECORDING, EngineSpec{.search_grid = "Ring"},
                 "Unknown DoA search grid 'Ring'.", head},
             Row{"the ring without the grid export", DOA_TRACKER_NO_GRID, EngineSpec{.search_grid = "ring"},
                 missing + "vmblock_spaced_cardioids_doa_set_search_grid(), so a custom DoA search grid" + rebuild,
                 head},
             Row{"points without the grid export", DOA_TRACKER_NO_GRID, EngineSpec{.grid_points = 500},
                 missing + "vmblock_spaced_cardioids_doa_set_search_grid(), so a custom DoA search grid" + rebuild,
                 head},
             Row{"the grid refused", DOA_TRACKER_RECORDING, EngineSpec{.grid_points = 20000},
                 "vmblock rejected the search grid (halfsphere, 20000 points).",
                 head + "set_search_grid 0 20000\nmodel_free\n"},
             Row{"creation failing", DOA_TRACKER_CREATE_FAILS, DEFAULT_SPEC, "Couldn't create the DoA engine.",
                 head + "create\nmodel_free\n"},
             Row{"a hold without its export", DOA_TRACKER_NO_HOLD, EngineSpec{.hold_latency_s = 0.5},
                 missing + "vmblock_spaced_cardioids_doa_set_hold_latency(), so Hold" + rebuild, head + "create\n"},
         }) {
        SCOPED_TRACE(row.name);
        const TrackerModule module(row.module);
        EXPECT_EQ(message_of<DoaEngineError>([&] { OrbeckDoaEngine engine(true, row.spec, module.opener()); }),
                  row.message);
        // With no instance opened there is no log to compare, so the number of opened instances is
        // checked instead.
        if (row.log == "-")
            EXPECT_EQ(module.opened(), 0);
        else
            EXPECT_EQ(module.log(), row.log);
    }
}

TEST(EngineConstruction, TheModuleNameAndTheHostsErrors) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    EXPECT_EQ(message_of<signal::InvalidArgument>(
                  [&] { OrbeckDoaEngine engine(true, EngineSpec{.model = "m\xc3\xa9"}, module.opener()); }),
              "the rnnoise model name 'm\xc3\xa9' is not ASCII");
    // In UTF-8 the name takes 3 bytes, and the zero byte makes 4. The area is requested before the
    // name is refused, so this path has to free it as well.
    const std::string tail = "malloc 4\nfree\n";
    EXPECT_EQ(module.log().substr(module.log().size() - tail.size()), tail) << "no load; the name area freed";

    // A module the host cannot have: its error text, the host's error kept as the cause.
    try {
        // The return type is spelled out because the body only throws; it would otherwise be
        // deduced as void, which is no library to hand back.
        OrbeckDoaEngine engine(true, DEFAULT_SPEC, []() -> wasm::WasmLibrary {
            throw plugin_hosts::PluginError("vmblock_tarkels.vmp2 not found");
        });
        FAIL() << "built";
    } catch (const DoaEngineError& error) {
        EXPECT_STREQ(error.what(), "vmblock_tarkels.vmp2 not found");
        // Has to stop the test when it fails, because rethrow_exception must not be given a null
        // pointer.
        ASSERT_TRUE(error.cause());
        EXPECT_THROW(std::rethrow_exception(error.cause()), plugin_hosts::PluginError);
    }
    // A module without the geometry setter (the probe build has none of the block) allocates nothing.
    EXPECT_EQ(message_of<DoaEngineError>([] {
                  OrbeckDoaEngine engine(true, DEFAULT_SPEC, [] { return wasm::open_instance(PROBE_GRID_KIT); });
              }),
              "This build of vmblock_tarkels.vmp2 has no vmblock_spaced_cardioids_doa_set_mic_geometry(), so the mic "
              "geometry can't be used. Rebuild it with 'build.bat wasm'.");
    const tarkel::testing::TempDir dir;
    const auto not_wasm = dir.write("vmblock_tarkels.vmp2", "no module");
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this prefix. The host's explanation after it is left open.
    EXPECT_EQ(message_of<DoaEngineError>([&] {
                  OrbeckDoaEngine engine(true, DEFAULT_SPEC, [&] { return wasm::open_instance(not_wasm); });
              }).rfind("vmblock_tarkels.vmp2: not a valid wasm module: ", 0),
              0u);
}

// ---- hops ----

TEST(EngineHops, TheInputBlockForEachFeed) {
    // Without input_cols the hop's rows go through in order and the surplus is dropped: 12 rows
    // fill 8, and 14 fill 12. With input_cols, the hop row named by entry i goes to block row 2i +
    // 1, and the even block rows stay zero. So {2, 0, 3, 1} puts hop row 2 in block row 1 and hop
    // row 0 in block row 3. A negative column counts from the end: -1 in a hop of 4 is row 3.
    struct Row {
        const char* name;
        EngineSpec spec;
        int hop_rows;
        double gain;
        std::vector<int> block_rows;  ///< the hop row each block row holds (-1: zero)
    };
    EngineSpec generic = generic_spec();
    for (const Row& row : {
             Row{"12 rows feed rows 0 to 7", DEFAULT_SPEC, 12, 2.0, {0, 1, 2, 3, 4, 5, 6, 7}},
             Row{"8 rows, gain 0", DEFAULT_SPEC, 8, 0.0, {0, 1, 2, 3, 4, 5, 6, 7}},
             Row{"the first four columns",
                 EngineSpec{.input_cols = std::vector<int>{0, 1, 2, 3}},
                 4,
                 10.0,
                 {-1, 0, -1, 1, -1, 2, -1, 3}},
             Row{"columns out of order",
                 EngineSpec{.input_cols = std::vector<int>{2, 0, 3, 1}},
                 4,
                 10.0,
                 {-1, 2, -1, 0, -1, 3, -1, 1}},
             Row{"the last column from the end",
                 EngineSpec{.input_cols = std::vector<int>{-1, 0, 1, 2}},
                 4,
                 10.0,
                 {-1, 3, -1, 0, -1, 1, -1, 2}},
             Row{"a generic feed", generic, 14, 0.5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
         }) {
        SCOPED_TRACE(row.name);
        const TrackerModule module(DOA_TRACKER_RECORDING);
        OrbeckDoaEngine engine(true, row.spec, module.opener());
        const auto hop = numbered_hop(row.hop_rows);
        const auto tracks = engine.process_hop(view(hop), row.gain);
        EXPECT_EQ(tracks.size(), 3u);
        const auto g = static_cast<float>(row.gain);
        EXPECT_EQ(module.input(), expected_block(row.block_rows, g));
        if (row.spec.input_cols) {
            // The next hop leaves no trace of this one in the rows it does not fill.
            (void)engine.process_hop(view(std::vector<float>(hop.size(), 1.0f)), 1.0);
            // The loop visits the even rows 0, 2, 4 and 6. The fatal ASSERT stops at the first bad
            // sample instead of reporting up to 512 of them.
            const auto block = module.input();
            for (int r = 0; r < 8; r += 2)
                for (int s = 0; s < HOP_SIZE; ++s) ASSERT_EQ(block[r * HOP_SIZE + s], 0.0f) << "row " << r;
        }
    }
}

// The shape and the columns are checked against the hop at hand, and a refusal is an
// InvalidArgument. A column past the end is reported as too few channels, one before the start as
// out of range.
TEST(EngineHops, HopsOfTheWrongShapeAreRefusedBeforeTheLock) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    OrbeckDoaEngine engine(true, DEFAULT_SPEC, module.opener());
    // A column of -5 passes construction, because its range depends on the number of rows in the
    // hop. With 4 rows it means -5 + 4 = -1, which is before the first.
    OrbeckDoaEngine four(true, EngineSpec{.input_cols = std::vector<int>{-5, 0, 1, 2}}, module.opener());
    const std::vector<float> samples(8 * 128);
    struct Row {
        const char* name;
        OrbeckDoaEngine* engine;
        HopView hop;
        std::string message;
    };
    for (const Row& row : {
             Row{"64 samples", &engine, HopView::matrix(samples.data(), 8, 64),
                 "hop must be (n_channels, 128), got (8, 64)"},
             Row{"a plain vector", &engine, HopView::vector(std::span<const float>(samples.data(), 128)),
                 "hop must be (n_channels, 128), got (128,)"},
             Row{"seven rows", &engine, HopView::matrix(samples.data(), 7, 128), "DoA needs 8 channels, got 7"},
             Row{"a column before the first", &four, HopView::matrix(samples.data(), 4, 128),
                 "input column -5 is out of range for a 4-channel hop"},
         }) {
        SCOPED_TRACE(row.name);
        const std::string before = module.log();
        EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)row.engine->process_hop(row.hop); }), row.message);
        EXPECT_EQ(module.log(), before) << "the block saw nothing";
    }
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] {
                  (void)OrbeckDoaEngine(true, EngineSpec{.input_cols = std::vector<int>{3, 0, 1, 2}}, module.opener())
                      .process_hop(HopView::matrix(samples.data(), 3, 128));
              }),
              "DoA needs 4 channels, got 3");
}

// ---- controls and release ----

TEST(EngineControls, GateRateAndHoldReachTheBlockFromTheNextHop) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    OrbeckDoaEngine engine(false, DEFAULT_SPEC, module.opener());
    EXPECT_NE(module.log().find("set_bypass_mask 1\n"), std::string::npos) << "bypassed from the first hop";
    // Marks the end of the construction log, so the substr below shows only what the setters
    // added. No hop is processed before the log is read, so the setters call the block themselves
    // instead of waiting for a hop.
    const std::size_t built = module.log().size();
    engine.set_vad(true);
    engine.set_tracked_source_rate(0.25);
    engine.set_tracked_source_rate(foundation::Value(" 0.5 "));
    // The hold is forgiving where the rate is strict: 5.0 is limited to 1, and a text that is no
    // number turns into 0 instead of throwing.
    engine.set_hold_latency(5.0);
    engine.set_hold_latency(foundation::Value("soon"));
    engine.set_hold_latency(0.4);
    EXPECT_EQ(module.log().substr(built),
              "set_bypass_mask 0\nset_tracked_source_rate 0.25\nset_tracked_source_rate 0.5\nset_hold_latency 1\n"
              "set_hold_latency 0\nset_hold_latency 0.4\n");
    EXPECT_EQ(engine.spec()->tracked_source_rate, 0.5);
    EXPECT_EQ(engine.spec()->hold_latency_s, 0.4);
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] { engine.set_tracked_source_rate(foundation::Value("fast")); }),
              "tracked source rate 'fast' is not a number");
    EXPECT_EQ(engine.spec()->tracked_source_rate, 0.5) << "unchanged";
}

TEST(EngineControls, AModuleWithoutTheHoldTakesOnlyNone) {
    const TrackerModule module(DOA_TRACKER_NO_HOLD);
    OrbeckDoaEngine engine(true, DEFAULT_SPEC, module.opener());
    const std::size_t built = module.log().size();
    engine.set_hold_latency(0.0);
    EXPECT_EQ(engine.spec()->hold_latency_s, 0.0);
    EXPECT_EQ(
        message_of<DoaEngineError>([&] { engine.set_hold_latency(0.5); }),
        "This build of vmblock_tarkels.vmp2 has no vmblock_spaced_cardioids_doa_set_hold_latency(), so Hold can't "
        "be used. Rebuild it with 'build.bat wasm'.");
    EXPECT_EQ(engine.spec()->hold_latency_s, 0.0) << "unchanged";
    EXPECT_EQ(module.log().size(), built) << "no call";
}

TEST(EngineRelease, CloseReleasesOnceAndAClosedEngineIgnoresEverything) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    OrbeckDoaEngine engine(true, EngineSpec{.hold_latency_s = 0.2}, module.opener());
    engine.close();
    EXPECT_FALSE(engine.ok());
    // Taken right after the first close; the comparison with it further down shows that no later
    // call reached the block.
    const std::string closed = module.log();
    EXPECT_EQ(closed.substr(closed.size() - CLOSE_LOG.size()), CLOSE_LOG);
    engine.close();
    engine.set_vad(false);
    engine.set_tracked_source_rate(0.9);
    engine.set_hold_latency(0.7);
    EXPECT_EQ(engine.spec()->hold_latency_s, 0.2) << "unchanged";
    const std::vector<float> hop(8 * 128);
    EXPECT_TRUE(engine.process_hop(view(hop)).empty());
    // An open engine answers a hop of 2 x 64 with an exception. Here the closed state is tested
    // first and gives an empty result.
    EXPECT_TRUE(engine.process_hop(HopView::matrix(hop.data(), 2, 64)).empty()) << "not even looked at";
    EXPECT_EQ(module.log(), closed);

    // A destroy that traps: the rest is released all the same.
    const TrackerModule trapping(DOA_TRACKER_DESTROY_TRAPS);
    OrbeckDoaEngine doomed(true, DEFAULT_SPEC, trapping.opener());
    doomed.close();
    EXPECT_FALSE(doomed.ok());
    // This build logs destroy before it traps, so the full closing sequence is expected, with
    // model_free and the frees carried out after the trap.
    EXPECT_EQ(trapping.log().substr(trapping.log().size() - CLOSE_LOG.size()), CLOSE_LOG);

    // A scope left by an error closes its engine; the error goes on unchanged.
    const TrackerModule scoped(DOA_TRACKER_RECORDING);
    // Unwinding destroys the engine while the exception is in flight. A second exception escaping
    // from that destructor would end the program, so closing has to keep its own failures in.
    EXPECT_EQ(message_of<std::runtime_error>([&] {
                  OrbeckDoaEngine inside(true, DEFAULT_SPEC, scoped.opener());
                  throw std::runtime_error("the caller gave up");
              }),
              "the caller gave up");
    EXPECT_EQ(scoped.log(), DEFAULT_BUILD_LOG + CLOSE_LOG);
}

// One thread feeds hops while the test's own thread changes the gate and the hold, reads the spec
// and finally closes. The two counters separate hops that gave tracks from hops that came back
// empty, which the engine returns once it is closed.
TEST(EngineThreads, HopsOnOneThreadWhileAnotherSteersAndCloses) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    OrbeckDoaEngine engine(true, DEFAULT_SPEC, module.opener());
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0}, empty{0};
    // The lambda refers to the engine, the flag and the counters in this stack frame, so the
    // thread must be joined before the test returns.
    auto feeder = foundation::start_thread("doa-feeder", [&] {
        std::vector<float> hop(8 * 128);
        for (int i = 0; !stop; ++i) {
            // Each row is a sine that carries on from hop to hop, because i advances the phase by
            // the 128 samples of one hop. Row r runs 128 r samples ahead of row 0.
            for (std::size_t s = 0; s < hop.size(); ++s) hop[s] = std::sin(0.01f * static_cast<float>(s + 128 * i));
            const auto tracks = engine.process_hop(view(hop), 10.0);
            (tracks.empty() ? empty : fed)++;
        }
    });
    for (int i = 0; i < 200; ++i) {
        engine.set_vad(i % 2 == 0);
        engine.set_hold_latency(0.001 * i);
        (void)engine.spec()->hold_latency_s;
    }
    // Waits for 50 hops with tracks, so that the close meets a feeder at work. An ASSERT that
    // failed here would leave the function before the flag is set and the thread joined; EXPECT
    // goes on to both.
    EXPECT_TRUE(tarkel::testing::eventually([&] { return fed >= 50; }, std::chrono::seconds(30)));
    engine.close();
    EXPECT_TRUE(tarkel::testing::eventually([&] { return empty >= 5; }, std::chrono::seconds(30)))
        << "hops after the close still found tracks";
    stop = true;
    feeder.join();
    EXPECT_FALSE(engine.ok());
}

}  // namespace
}  // namespace tarkel::doa
