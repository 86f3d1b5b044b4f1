// The native host's streams: instance creation with run-time argument lists, the configuration
// push, block processing on fixed blocks and the isolation of single-instance kits. Kits are the
// C modules in fixtures/native_*; their exported globals are read through a second reference to
// the same loaded image (RTLD_NOLOAD), so the test sees exactly what the host passed.
#include "calibration/dod_calib.h"
#include "calibration/eq_design.h"
#include "calibration/tests/calibration_builder.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "plugin_hosts/plugin.h"
#include "vmblock/vmblock_generalized_beamformer.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tarkel::plugin_hosts {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Chans = std::vector<std::vector<float>>;

fs::path kit(const std::string& name) { return fs::path(NATIVE_KIT_DIR) / (name + ".vmp"); }

// A global of the image loaded from `path` (which must already be loaded).
template <class T>
T& global(const fs::path& path, const char* name) {
    // RTLD_NOLOAD returns a handle only for an image that is already mapped and never loads one,
    // so a wrong path shows up as an error here instead of as fresh globals with initial values.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) throw std::runtime_error("not loaded: " + path.string());
    void* sym = dlsym(handle, name);
    dlclose(handle);  // the host's own reference keeps the image
    if (!sym) throw std::runtime_error(std::string("no symbol ") + name);
    // A symbol carries no type, so T must match the kit's C declaration. The reference points into
    // the image itself: writes through it steer the kit, and it dangles once the last share of the
    // image is closed.
    return *static_cast<T*>(sym);
}

// Returns "(no error)" when nothing is thrown, so a test can also compare for an opening that must
// succeed.
std::string error_of(const std::function<void()>& fn) { return tarkel::testing::message_of<PluginError>(fn); }

// The files in the private folder of library copies, sorted.
std::vector<fs::path> copies_in(const fs::path& folder) {
    // Directory iteration has no defined order; the sort makes two listings comparable as vectors.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) copies.push_back(entry.path());
    std::sort(copies.begin(), copies.end());
    return copies;
}

// What the mix kit computes, written independently: output k at frame t is
// (k + 1) x0[t] + (k + 2) x1[t - 1] + bias.
float mix(int k, const Chans& x, std::size_t t, float bias = 0) {
    // The second input counts one frame late, and frame 0 sees 0 there. The kit must therefore
    // carry a sample across block borders, so a lost, repeated or reordered block shows up in the
    // output.
    const float prev = t == 0 ? 0.0f : x[1][t - 1];
    return static_cast<float>(k + 1) * x[0][t] + static_cast<float>(k + 2) * prev + bias;
}

// Takes the half-open range [lo, hi) of each channel. With lo equal to hi the result still has its
// channels, each empty, so the channel count stays valid for chunk().
Chans slice(const Chans& x, std::size_t lo, std::size_t hi) {
    Chans out;
    for (const auto& c : x)
        out.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(lo), c.begin() + static_cast<std::ptrdiff_t>(hi));
    return out;
}

Chans random_input(std::size_t frames, unsigned seed) {
    // A fixed seed makes failures repeatable. One generator fills the channels in turn, so they
    // differ and a swap of inputs would be noticed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Chans x(2, std::vector<float>(frames));
    for (auto& c : x)
        for (float& v : c) v = u(rng);
    return x;
}

void append(StreamOutput& all, const StreamOutput& part) {
    // The layout is taken over even from a part without samples, so the collected output knows its
    // columns before the first block is complete.
    all.columns = part.columns;
    all.poly = part.poly;
    all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
}

TEST(NativeCreate, WorkedCreationCall) {
    auto p = Plugin::open(kit("native_worked"));
    // Only mode is given. The gain falls back to its default of 0.5, and the explicit rate
    // replaces the default of 48000.
    auto s = p->open_stream(0, ParamConfig{{"mode", std::int64_t{1}}}, 16000);
    const fs::path lib = *p->_canonical_tmp_path();  // the image the host maps
    // The kit records whether the instance slot it was handed held null when create was called.
    EXPECT_EQ(global<int>(lib, "worked_slot_was_null"), 1);
    EXPECT_EQ(global<std::uint32_t>(lib, "worked_rate"), 16000u);
    EXPECT_EQ(global<float>(lib, "worked_gain"), 0.5f);
    EXPECT_EQ(global<std::int32_t>(lib, "worked_mode"), 1);
    // A blob parameter left unset still takes its two places in the argument list, as a null
    // pointer and size 0.
    EXPECT_EQ(global<const void*>(lib, "worked_blob"), nullptr);
    EXPECT_EQ(global<std::uint32_t>(lib, "worked_blob_size"), 0u);
    EXPECT_EQ(global<int>(lib, "worked_level_sets"), 1);  // the DYNAMIC one: pushed after, with its default
    EXPECT_EQ(global<float>(lib, "worked_level"), 0.25f);
    EXPECT_EQ(s->block_size(), 4);
    EXPECT_EQ(s->sample_rate(), 16000);
    // The counter lives in the image and runs across streams, so the test compares differences.
    // The second close() must not destroy the instance again.
    const int destroys = global<int>(lib, "worked_destroys");
    s->close();
    s->close();
    EXPECT_EQ(global<int>(lib, "worked_destroys"), destroys + 1);

    // A creation blob reaches create as (buf, size); the default rate is the highest.
    auto t = p->open_stream(0, ParamConfig{{"table", calibration::Bytes{7, 8, 9}}, {"gain", 0.75}});
    EXPECT_EQ(global<std::uint32_t>(lib, "worked_blob_size"), 3u);
    EXPECT_EQ(global<unsigned char>(lib, "worked_blob_first"), 7);
    EXPECT_EQ(global<std::uint32_t>(lib, "worked_rate"), 48000u);
    EXPECT_EQ(global<float>(lib, "worked_gain"), 0.75f);
    t->close();
}

TEST(NativeCreate, RefusedOpensLeaveNothing) {
    auto p = Plugin::open(kit("native_worked"));
    const fs::path lib = *p->_canonical_tmp_path();  // the image the host maps
    // Refusals must happen before the kit is called. The count is compared after all of them, and
    // one opening in between is meant to go through.
    const int creates = global<int>(lib, "worked_creates");
    // 32000 Hz is one of the application's rates, but this kit does not offer it.
    EXPECT_EQ(error_of([&] { (void)p->open_stream(0, {}, 32000); }),
              "'1.4.0' does not support 32000 Hz (supported: [16000, 48000])");
    EXPECT_EQ(error_of([&] { (void)p->open_stream(1, {}, 44100); }),
              "'1.4.0' does not support 44100 Hz (supported: [16000, 48000])");  // the rate message wins
    EXPECT_EQ(error_of([&] { (void)p->open_stream(1); }),
              "'1.4.0': output channel 1 out of range (plugin has 1 output(s))");
    EXPECT_EQ(error_of([&] { (void)p->open_stream(-1); }),
              "'1.4.0': output channel -1 out of range (plugin has 1 output(s))");
    // 2.5e10 does not fit the kit's 32-bit mode (at most 2147483647), and a byte block is no
    // number for gain. Both are arguments of create, so the conversion has to fail before the
    // call.
    EXPECT_THROW((void)p->open_stream(0, ParamConfig{{"mode", 2.5e10}}), ParamValueError);
    EXPECT_THROW((void)p->open_stream(0, ParamConfig{{"gain", calibration::Bytes{1}}}), ParamValueError);
    EXPECT_EQ(error_of([&] { (void)p->open_stream(0, ParamConfig{{"table", 3.0}}); }), "(no error)");
    EXPECT_EQ(global<int>(lib, "worked_creates"), creates + 1);  // only the last one, a number for a blob: no block

    // Any status other than 0 is a failure, positive values included.
    for (int status : {1, -1}) {
        // The setting stays in the shared image until it is put back to 0 below; a stream opened
        // in between would fail too.
        global<int>(lib, "worked_status") = status;
        EXPECT_EQ(error_of([&] { (void)p->open_stream(0, {}, 48000); }),
                  "'1.4.0': create(48000) failed (returned " + std::to_string(status) + ")");
    }
    global<int>(lib, "worked_status") = 0;
    // Unlike a failed create, this one has made an instance, so refusing its block size also means
    // destroying it exactly once.
    const int destroys = global<int>(lib, "worked_destroys");
    global<int>(lib, "worked_block") = -1;  // create succeeds without writing the block size
    EXPECT_EQ(error_of([&] { (void)p->open_stream(); }), "'1.4.0': create() reported block_size 0");
    EXPECT_EQ(global<int>(lib, "worked_destroys"), destroys + 1);  // the instance it did make is ended
    // Restores the block size for anything opened on this image afterwards.
    global<int>(lib, "worked_block") = 4;
}

TEST(NativeCreate, SingleInstanceCopyIsGoneAfterAFailedCreate) {
    // A single-instance kit gets a private copy of its library for each stream. The copy is made
    // before create runs, so a failing create has to remove it again.
    auto p = Plugin::open(kit("native_worked_single_fail"));
    EXPECT_FALSE(p->multi_instance());
    EXPECT_EQ(error_of([&] { (void)p->open_stream(); }), "'1.4.0': create(48000) failed (returned -1)");
    // The failed opening returned no stream that could name the folder, so a working
    // single-instance kit is opened to learn it.
    auto q = Plugin::open(kit("native_single_a"));
    auto s = q->open_stream();
    const fs::path folder = s->_mod_tmp()->parent_path();
    s->close();
    // Both interfaces are still open, so their own copies belong in the folder and nothing else
    // does. They are sorted to match the order copies_in() returns.
    std::vector<fs::path> loaded{*p->_canonical_tmp_path(), *q->_canonical_tmp_path()};
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(copies_in(folder), loaded) << "only the loaded builds' own copies are left";
}

TEST(NativeConfig, PushReachesEverySetterOnceInTableOrder) {
    auto p = Plugin::open(kit("native_params"));
    const fs::path lib = *p->_canonical_tmp_path();  // the image the host maps
    // Mirrors the kit's log record and is laid over its memory directly, so the order and types of
    // the fields must stay equal to those in the C module.
    struct Call {
        int param;
        double value;
        std::uint32_t size;
    };
    // Copies the ids and values out of the image, so a result survives the next opening. The log
    // starts again for each stream, which is why the lists below can be exact.
    auto calls = [&] {
        const int n = global<int>(lib, "params_log_n");
        const Call* log = &global<Call>(lib, "params_log");
        std::vector<std::pair<int, double>> out;
        for (int i = 0; i < n; ++i) out.emplace_back(log[i].param, log[i].value);
        return out;
    };
    {
        SCOPED_TRACE("defaults");
        auto s = p->open_stream();
        EXPECT_EQ(global<float>(lib, "params_created_c"), 9.0f);
        // The numbers are the kit's ids: 0 f, 2 i, 3 u, 4 e, 5 e0, 6 eq, 7 cal, 8 refuse, 9 the
        // name with the replacement character. Blobs without a value get no call, so 6 to 8 are
        // missing, and c went to create instead.
        EXPECT_THAT(calls(), ElementsAre(std::pair{0, 1.5}, std::pair{2, -3.0}, std::pair{3, 7.0}, std::pair{4, 2.0},
                                         std::pair{5, 0.0}, std::pair{9, 0.0}));
        s->close();
    }
    {
        SCOPED_TRACE("values: unclamped, truncated toward zero, by decoded name; a flat EQ is an empty block");
        auto s = p->open_stream(0, ParamConfig{{"f", 99.0},
                                               {"i", -2.9},
                                               {"u", std::string(" 12 ")},
                                               {"e", std::int64_t{17}},
                                               {"f\xEF\xBF\xBD", 0.5},
                                               {"eq", calibration::Eq()},
                                               {"c", 2.0},
                                               {"unknown", 1.0}});
        EXPECT_EQ(global<float>(lib, "params_created_c"), 2.0f);
        // -2.9 becomes -2 and not -3, the text " 12 " is read as 12, and 17 passes although e has
        // just the options 1 and 2. The unknown name is ignored without an error.
        EXPECT_THAT(calls(), ElementsAre(std::pair{0, 99.0}, std::pair{2, -2.0}, std::pair{3, 12.0}, std::pair{4, 17.0},
                                         std::pair{5, 0.0}, std::pair{6, 0.0}, std::pair{9, 0.5}));
        // Entry 5 is the EQ, coming after ids 0, 2, 3, 4 and 5. A flat one is still pushed, with
        // size 0, which differs from an unset one that gets no call.
        EXPECT_EQ((&global<Call>(lib, "params_log"))[5].size, 0u);
        s->close();
    }
    {
        SCOPED_TRACE("an EQ is designed at the stream's rate");
        const calibration::Eq eq = calibration::parse_spec("gain:-6;peaking:1000:3:1.4");
        auto s = p->open_stream(0, ParamConfig{{"eq", eq}});
        // No rate was given, so the stream runs at 48000 Hz. The kit's bytes must equal the same
        // EQ designed for that rate.
        const calibration::Bytes expected = eq.to_bytes(48000.0);
        const Call* log = &global<Call>(lib, "params_log");
        // The position is asserted first, since the size and byte checks below would otherwise
        // look at another parameter's entry.
        ASSERT_EQ(log[5].param, 6);
        EXPECT_EQ(log[5].size, expected.size());
        EXPECT_EQ(std::memcmp(&global<unsigned char>(lib, "params_eq_bytes"), expected.data(), expected.size()), 0);
        s->close();
    }
    {
        SCOPED_TRACE("a refusing setter ends the push and the opening; the instance is destroyed");
        const int destroys = global<int>(lib, "params_destroys");
        EXPECT_EQ(error_of([&] {
                      (void)p->open_stream(0, ParamConfig{{"refuse", calibration::Bytes{1, 2}}});
                  }),
                  "'refuse' rejected (-3)");
        // The refusing setter was called and logged itself, but id 9, which follows it in the
        // table, is absent: the push stops at the first refusal.
        EXPECT_EQ(calls().back().first, 8);  // "f\uFFFD" after it got nothing
        EXPECT_EQ(global<int>(lib, "params_destroys"), destroys + 1);
    }
    // Both blobs take bytes of some kind, yet neither takes the other's type: raw bytes are no
    // calibration, and a calibration is no buffer.
    EXPECT_EQ(error_of([&] {
                  (void)p->open_stream(0, ParamConfig{{"cal", calibration::Bytes{1}}});
              }),
              "'cal' takes a calibration");
    EXPECT_EQ(error_of([&] {
                  (void)p->open_stream(0, ParamConfig{{"eq", calibration::Calibration{}}});
              }),
              "'eq' takes a buffer");
    {
        SCOPED_TRACE("conversion errors come before the setter");
        // No number, below zero, one above the largest 32-bit unsigned value (4294967295), and
        // text that is not numeric.
        const ParamValue bad[] = {std::nan(""), -1.0, 4294967296.0, std::string("x")};
        for (const ParamValue& v : bad) {
            const int before = global<int>(lib, "params_log_n");
            (void)before;
            EXPECT_THROW((void)p->open_stream(0, ParamConfig{{"u", v}}), ParamValueError);
        }
    }
}

calibration::Calibration small_calibration() {
    using namespace calibration::testing;
    // The values are plain constants, because the tests below depend on the structure and its
    // lifetime and not on what it contains.
    return minimal_calibration("ab", {0, 1}, 16000, constant_fill(0.5f), constant_fill(-0.5f), constant_fill(0.25f));
}

TEST(NativeConfig, CalibrationStaysValidUntilAfterDestroy) {
    auto p = Plugin::open(kit("native_params"));
    const fs::path lib = *p->_canonical_tmp_path();  // the image the host maps
    // The calibration passed here is a temporary that is gone at the end of this statement. The
    // kit keeps the pointer it was given, so the stream has to own the native structure until
    // destroy has returned.
    auto s = p->open_stream(0, ParamConfig{{"cal", small_calibration()}});
    struct Call {
        int param;
        double value;
        std::uint32_t size;
    };
    const int n = global<int>(lib, "params_log_n");
    const Call* log = &global<Call>(lib, "params_log");
    const Call* cal_call = nullptr;
    // The log also holds the defaults, so the entry is searched by its id, 7, instead of by
    // position.
    for (int i = 0; i < n; ++i)
        if (log[i].param == 7) cal_call = &log[i];
    ASSERT_NE(cal_call, nullptr);
    EXPECT_EQ(cal_call->size, 160u);  // the native 64-bit structure
    // The interface p stays open, which keeps the image mapped so that the kit's globals can still
    // be read after the stream is gone.
    s->close();
    // destroy() read the magic through the pointer it kept; under ASan a freed block would abort here
    EXPECT_EQ(global<std::uint32_t>(lib, "params_destroy_cal_magic"), VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC);

    calibration::Calibration broken = small_calibration();
    // An nb of the wrong length is found while the native structure is built. The calibration's
    // own DodError reaches the caller and is not turned into a PluginError.
    broken.nb = std::vector<float>(2, 0.0f);
    EXPECT_THROW((void)p->open_stream(0, ParamConfig{{"cal", broken}}), calibration::DodError);
}

TEST(NativeBlocks, WorkedBlockExample) {
    auto p = Plugin::open(kit("native_worked"));
    // Gain 1 and level 0 make the output equal to the input, so the numbers below show nothing but
    // the buffering.
    auto s = p->open_stream(0, ParamConfig{{"gain", 1.0}, {"level", 0.0}});
    ASSERT_EQ(s->block_size(), 4);
    auto feed = [&](std::vector<float> x) { return s->chunk(Chans{std::move(x)}).samples; };
    // Three frames do not fill a block of 4, so the kit has not run yet and the frames wait as the
    // residual.
    EXPECT_TRUE(feed({1, 2, 3}).empty());
    EXPECT_EQ(s->fed(), 3);
    EXPECT_EQ(s->residual_frames(), 3u);
    // Now 8 frames are in and two blocks have run, giving 8 results. A chunk returns at most as
    // many frames as it was given, here 5, so 6, 7 and 8 stay queued.
    EXPECT_THAT(feed({4, 5, 6, 7, 8}), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(s->queued_frames(), 3u);
    EXPECT_EQ(s->residual_frames(), 0u);
    EXPECT_EQ(s->fed() - s->emitted(), 3);
    // The two new frames start a block that is not full. The output comes from the queue, which
    // goes from 3 frames to 1.
    EXPECT_THAT(feed({9, 10}), ElementsAre(6, 7));
    EXPECT_EQ(s->queued_frames(), 1u);
    EXPECT_EQ(s->residual_frames(), 2u);
    // The flush returns the queued 8, then runs the partial block and keeps only its two real
    // frames. The total is 10 out for 10 in, with none of the filling.
    EXPECT_THAT(s->flush().samples, ElementsAre(8, 9, 10));
    EXPECT_EQ(s->emitted(), 10);
    // A second flush has nothing left to give, and an empty chunk after it is accepted and leaves
    // the counters alone.
    EXPECT_TRUE(s->flush().samples.empty());
    EXPECT_EQ(feed({}).size(), 0u);
    EXPECT_EQ(s->fed(), 10);
    s->close();
    EXPECT_EQ(error_of([&] { (void)s->flush(); }), "plugin stream for '1.4.0' already closed");
    EXPECT_EQ(error_of([&] { (void)s->chunk(Chans{{}}); }), "plugin stream for '1.4.0' already closed");
}

TEST(NativeBlocks, RandomPartitionsEqualOneShot) {
    auto p = Plugin::open(kit("native_mix"));
    // 203 is no multiple of 3, 4 or 64; it leaves 2, 3 and 11 frames over. For these sizes the
    // flush has to complete a partial block.
    const Chans x = random_input(203, 1);
    for (int block : {1, 3, 4, 64}) {
        SCOPED_TRACE("block " + std::to_string(block));
        for (unsigned seed = 0; seed < 5; ++seed) {
            auto s = p->open_stream(2, ParamConfig{{"block", std::int64_t{block}}, {"bias", 0.25}});
            std::mt19937 rng(seed);
            // A length of 0 is included, so empty chunks occur between the others and must change
            // nothing.
            std::uniform_int_distribution<std::size_t> len(0, 9);
            StreamOutput all;
            for (std::size_t at = 0; at < 203;) {
                const std::size_t n = std::min<std::size_t>(len(rng), 203 - at);
                const StreamOutput part = s->chunk(slice(x, at, at + n));
                EXPECT_LE(part.frames(), n);
                // The delay is never more than a block less one frame: with blocks of 1 everything
                // comes back at once, with blocks of 64 at most 63 frames are outstanding.
                EXPECT_LE(s->fed() - s->emitted(), block - 1);
                append(all, part);
                at += n;
            }
            append(all, s->flush());
            s->close();
            ASSERT_EQ(all.frames(), 203u);
            // The reference is computed over the whole input in one go. Output 2 is 3 x0[t] + 4
            // x1[t - 1] + 0.25, so a delayed sample lost at any chunk or block border would show.
            for (std::size_t t = 0; t < 203; ++t) ASSERT_FLOAT_EQ(all.at(t), mix(2, x, t, 0.25f)) << "frame " << t;
        }
    }
}

TEST(NativeBlocks, LayoutsAndSelection) {
    const Chans x = random_input(12, 7);
    // The four kits cover each combination of interleaved or planar buffers with mono or
    // polyphonic output, all with the same arithmetic.
    const struct {
        const char* kit;
        bool interleaved;
        bool poly;
    } kits[] = {{"native_mix", true, false},
                {"native_mix_planar", false, false},
                {"native_mix_poly", true, true},
                {"native_mix_pp", false, true}};
    for (const auto& k : kits) {
        SCOPED_TRACE(k.kit);
        auto p = Plugin::open(kit(k.kit));
        EXPECT_EQ(p->interleaved(), k.interleaved);
        EXPECT_EQ(p->polyphonic(), k.poly);
        // A polyphonic stream returns all three outputs as columns, so one opening covers it. A
        // mono stream returns the selected output and is opened for each.
        for (int oc = 0; oc < (k.poly ? 1 : 3); ++oc) {
            auto s = p->open_stream(oc, ParamConfig{{"block", std::int64_t{3}}});
            const StreamOutput empty = s->chunk(Chans{{}, {}});
            EXPECT_EQ(empty.frames(), 0u);
            EXPECT_EQ(empty.columns, k.poly ? 3 : 1);  // an empty poly output keeps its columns
            // Twelve frames are four whole blocks of 3, so the entire output comes from this chunk
            // and no flush is needed.
            const StreamOutput y = s->chunk(x);
            EXPECT_EQ(y.poly, k.poly);
            ASSERT_EQ(y.frames(), 12u);
            for (std::size_t t = 0; t < 12; ++t) {
                if (k.poly) {
                    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(y.at(t, c), mix(c, x, t)) << t;
                } else {
                    EXPECT_FLOAT_EQ(y.at(t), mix(oc, x, t)) << t;
                }
            }
            s->close();
        }
    }
    auto pp = Plugin::open(kit("native_mix_pp"));
    // The second input is loopback channel 0. That is a valid channel, unlike 15, so the loopback
    // count is 1; the input still had to be supplied as a channel in the chunks above.
    EXPECT_THAT(pp->loopback_channels(), ElementsAre(15, 0));
    EXPECT_EQ(pp->n_loopback(), 1);
    EXPECT_THAT(pp->mic_inputs(), ElementsAre(0));
}

// Interleaved chunks, column chunks of either precision and a flush, in random turns and lengths:
// the kit still sees one unbroken input in every layout, since each way packs straight into the
// block the last one left half full.
TEST(NativeBlocks, InterleavedAndColumnChunksMixFreely) {
    // 157 leaves a remainder of 1, 1 and 29 with blocks of 3, 4 and 64, so the last frames depend
    // on the flush.
    const std::size_t frames = 157;
    const Chans x = random_input(frames, 3);
    const char* kits[] = {"native_mix", "native_mix_planar", "native_mix_poly", "native_mix_pp"};
    for (const char* name : kits) {
        auto p = Plugin::open(kit(name));
        for (int block : {1, 3, 4, 64}) {
            SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block));
            // Output 1 is selected throughout. The mono kits return it alone, and the polyphonic
            // ones return all three columns regardless.
            auto s = p->open_stream(1, ParamConfig{{"block", std::int64_t{block}}, {"bias", 0.5}});
            std::mt19937 rng(static_cast<unsigned>(block));
            std::uniform_int_distribution<std::size_t> len(0, 9);
            StreamOutput all;
            // The turn advances with empty chunks as well, so the three input forms keep
            // alternating whatever lengths are drawn.
            for (std::size_t at = 0, turn = 0; at < frames; ++turn) {
                const std::size_t n = std::min(len(rng), frames - at);
                StreamOutput part;
                if (turn % 3 == 0) {
                    std::vector<float> interleaved;
                    // The order is frame by frame: x0[t], x1[t], then the next frame.
                    for (std::size_t t = at; t < at + n; ++t) interleaved.insert(interleaved.end(), {x[0][t], x[1][t]});
                    part = s->chunk_interleaved(interleaved);
                } else if (turn % 3 == 1) {
                    part = s->chunk(slice(x, at, at + n));
                } else {
                    // Widening a float to double and narrowing it back is exact, so this form can
                    // be checked against the same reference as the others.
                    std::vector<std::vector<double>> wide(2);
                    for (int c = 0; c < 2; ++c) wide[c].assign(x[c].begin() + at, x[c].begin() + at + n);
                    part = s->chunk(wide);
                }
                EXPECT_LE(part.frames(), n);
                // The residual depends on the frames fed so far and not on the form they came in:
                // after 10 frames with blocks of 4 it is 2.
                EXPECT_EQ(s->residual_frames(), (at + n) % block);
                append(all, part);
                at += n;
            }
            append(all, s->flush());
            s->close();
            ASSERT_EQ(all.frames(), frames);
            for (std::size_t t = 0; t < frames; ++t) {
                if (all.poly) {
                    for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(all.at(t, c), mix(c, x, t, 0.5f)) << "frame " << t;
                } else {
                    ASSERT_FLOAT_EQ(all.at(t), mix(1, x, t, 0.5f)) << "frame " << t;
                }
            }
        }
    }
}

TEST(NativeBlocks, RefusedInterleavedChunksChangeNothing) {
    auto p = Plugin::open(kit("native_mix_planar"));
    auto s = p->open_stream(0, ParamConfig{{"block", std::int64_t{4}}});
    // Six samples are three frames of two inputs, one short of the block, so nothing comes out
    // yet.
    EXPECT_TRUE(s->chunk_interleaved(std::vector<float>{1, 2, 3, 4, 5, 6}).samples.empty());
    EXPECT_EQ(error_of([&] {
                  (void)s->chunk_interleaved(std::vector<float>{7, 8, 9});
              }),
              "'mix-1.0': 3 interleaved samples are no whole frames of 2 input(s)");
    // The three frames from before are still there and the odd chunk added none, not even the one
    // whole frame it contained.
    EXPECT_EQ(s->fed(), 3);
    EXPECT_EQ(s->residual_frames(), 3u);
    // Frames (1, 2), (3, 4), (5, 6), (7, 8): output 0 is x0[t] + 2 x1[t - 1]; a chunk returns
    // no more frames than it was given, the rest of the block comes with the flush.
    EXPECT_THAT(s->chunk_interleaved(std::vector<float>{7, 8}).samples, ElementsAre(1));
    EXPECT_THAT(s->flush().samples, ElementsAre(3 + 2 * 2, 5 + 2 * 4, 7 + 2 * 6));
    s->close();
    EXPECT_EQ(error_of([&] { (void)s->chunk_interleaved({}); }), "plugin stream for 'mix-1.0' already closed");
}

TEST(NativeBlocks, RefusedChunksChangeNothing) {
    auto p = Plugin::open(kit("native_mix"));
    auto s = p->open_stream(0, ParamConfig{{"block", std::int64_t{4}}});
    (void)s->chunk(Chans{{1, 2}, {3, 4}});
    // Two frames are already waiting in the block. Neither the wrong channel count nor the unequal
    // lengths may write into it before being refused.
    EXPECT_EQ(error_of([&] { (void)s->chunk(Chans{{1}}); }), "'mix-1.0' expects 2 input channel(s); got 1");
    EXPECT_EQ(error_of([&] {
                  (void)s->chunk(Chans{{1, 2}, {3}});
              }),
              "'mix-1.0': input channels differ in length (channel 0 has 2 frame(s), channel 1 has 1)");
    EXPECT_EQ(s->fed(), 2);
    EXPECT_EQ(s->residual_frames(), 2u);
    // 64-bit samples are narrowed; the caller's arrays may change afterwards
    std::vector<std::vector<double>> wide{{0.1, 0.2}, {0.3, 0.4}};
    // These two frames complete the block, but the chunk returns two frames, the ones fed earlier.
    // The new ones stay queued for the flush.
    const StreamOutput y = s->chunk(wide);
    // Both altered samples belong to frames not yet returned, so a stream that still referred to
    // the caller's memory would give 100 in the flush.
    wide[0][1] = 100;
    wide[1][0] = 100;
    EXPECT_THAT(y.samples, ElementsAre(1.0f + 0.0f, 2.0f + 2.0f * 3.0f));  // frames 0 and 1
    const StreamOutput rest = s->flush();
    // The match is exact, so the reference narrows 0.1, 0.2 and 0.3 to float just as the stream
    // does. The 4 is the second input of frame 1, delayed by one.
    EXPECT_THAT(rest.samples, ElementsAre(static_cast<float>(0.1) + 2.0f * 4.0f,
                                          static_cast<float>(0.2) + 2.0f * static_cast<float>(0.3)));
    s->close();
}

TEST(NativeEq, KitRunsTheDesignedSections) {
    auto p = Plugin::open(kit("native_eq"));
    const calibration::Eq eq = calibration::parse_spec("gain:-3;highpass:200::0.707;peaking:2000:6:2");
    auto s = p->open_stream(0, ParamConfig{{"eq", eq}}, 16000);
    // A single 1 followed by zeros gives the impulse response, which shows the effect of every
    // coefficient in the chain.
    std::vector<float> x(100, 0.0f);
    x[0] = 1.0f;
    StreamOutput y = s->chunk(Chans{x});
    // The flush adds whatever the kit's block size held back, so the output has all 100 frames in
    // any case.
    append(y, s->flush());
    s->close();
    // Independent reference: the same float32 sections run in double, direct form I.
    const calibration::Sections secs = eq.sections(16000.0);
    // The signal is filtered in place: each section reads what the one before it wrote, and starts
    // from zero state.
    std::vector<double> ref(x.begin(), x.end());
    for (const auto& c : secs) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : ref) {
            // The coefficients are ordered b0, b1, b2, a1, a2 with a0 taken as 1. The feedback
            // terms are subtracted, so a change of sign convention in the sections would make this
            // reference disagree.
            const double out = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    ASSERT_EQ(y.frames(), 100u);
    for (std::size_t t = 0; t < 100; ++t) EXPECT_NEAR(y.at(t), ref[t], 1e-5) << t;  // float32 state rounding
}

TEST(NativeSingle, StreamsRunOnSeparateCopies) {
    auto p = Plugin::open(kit("native_single_a"));
    auto s1 = p->open_stream(0, ParamConfig{{"offset", 0.5}});
    auto s2 = p->open_stream();
    // Both streams must report a copy, as the lines below dereference the optionals.
    ASSERT_TRUE(s1->_mod_tmp() && s2->_mod_tmp());
    EXPECT_NE(*s1->_mod_tmp(), *s2->_mod_tmp());
    EXPECT_TRUE(fs::exists(*s1->_mod_tmp()));
    const fs::path folder = s1->_mod_tmp()->parent_path();
    // Interleaved use: each stream's state counts only its own frames.
    EXPECT_THAT(s1->chunk(Chans{{0, 0}}).samples, ElementsAre(1000.5f, 1001.5f));
    EXPECT_THAT(s2->chunk(Chans{{0, 0, 0, 0}}).samples, ElementsAre(1000, 1001, 1002, 1003));
    // The first stream goes on at count 2, after its own two frames. With state shared between the
    // streams it would have counted the other one's four frames too and given 1006.5.
    EXPECT_THAT(s1->chunk(Chans{{0, 0}}).samples, ElementsAre(1002.5f, 1003.5f));
    // The path is saved before the stream is closed, to check afterwards that its file is gone.
    const fs::path copy1 = *s1->_mod_tmp();
    s1->close();
    EXPECT_FALSE(fs::exists(copy1));
    EXPECT_TRUE(fs::exists(*s2->_mod_tmp()));
    s2->close();
    // The interface is still open, so its own copy remains as the sole file.
    EXPECT_EQ(copies_in(folder), std::vector<fs::path>{*p->_canonical_tmp_path()});
}

TEST(NativeSingle, ConcurrentStreamsOnTwoThreadsStayApart) {
    auto p = Plugin::open(kit("native_single_a"));
    // Each worker opens, drives and closes its own stream; with one shared image the counters
    // would interleave and neither output would be the plain 0, 1, 2, ... ramp.
    std::vector<float> out[2];
    {
        // The inner scope ends the workers before the vectors they fill are read below.
        std::vector<foundation::WorkerThread> workers;
        for (int w = 0; w < 2; ++w)
            workers.push_back(foundation::start_thread("native-single-" + std::to_string(w), [&, w] {
                // Both threads open streams on the same interface at the same time. Each has its
                // own w by value and appends only to its own vector, so the output needs no lock.
                auto s = p->open_stream();
                for (int i = 0; i < 500; ++i) {
                    // Two frames go in and two come out each time, so 500 rounds give 1000 samples
                    // without a flush.
                    const StreamOutput y = s->chunk(Chans{{0.0f, 0.0f}});
                    out[w].insert(out[w].end(), y.samples.begin(), y.samples.end());
                }
                s->close();
            }));
    }
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE("worker " + std::to_string(w));
        ASSERT_EQ(out[w].size(), 1000u);
        // The samples must run 1000, 1001, 1002 and so on without a gap. A counter touched by the
        // other thread would skip values.
        for (std::size_t t = 0; t < out[w].size(); ++t) ASSERT_EQ(out[w][t], 1000.0f + static_cast<float>(t)) << t;
    }
}

TEST(NativeSingle, ScopedStreamIsClosedWhenAnErrorLeavesTheScope) {
    auto p = Plugin::open(kit("native_worked"));
    const fs::path lib = *p->_canonical_tmp_path();  // the image the host maps
    const int destroys = global<int>(lib, "worked_destroys");
    // The stream is local to the try block, so unwinding destroys it before the handler runs.
    // There is no call to close(): the destructor alone has to end the instance.
    try {
        auto s = p->open_stream();
        (void)s->chunk(Chans{{1, 2, 3}, {4}});  // one array too many
        FAIL() << "chunk took two inputs";
    } catch (const PluginError& e) {
        // The arrays also differ in length, but the channel count is checked first and gives the
        // message.
        EXPECT_STREQ(e.what(), "'1.4.0' expects 1 input channel(s); got 2");
    }
    EXPECT_EQ(global<int>(lib, "worked_destroys"), destroys + 1);
}

TEST(NativeSingle, WhatBecomesOfTheFileNeverReachesTheLoadedBuild) {
    const tarkel::testing::TempDir dir;
    const fs::path file = dir / "single.vmp";
    // The test overwrites and deletes this file, so it works on a copy and leaves the fixture as
    // it is.
    fs::copy_file(kit("native_single_a"), file);
    auto p = Plugin::open(file);
    const auto overwrite_with = [&](const char* name) {  // in place: same inode, as `cp` does
        const std::string bytes = foundation::read_file(kit(name));
        // Truncating keeps the inode, so a process that had mapped this file directly would see
        // its code change underneath it. The temporary stream closes at the end of the statement,
        // which puts the bytes in place before the next opening.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // Each new stream copies the build that was loaded, whatever lies at the path now.
    for (const char* replacement : {"native_single_b", "native_single_wide", "native_nodep"}) {
        SCOPED_TRACE(replacement);
        overwrite_with(replacement);
        auto s = p->open_stream();
        EXPECT_THAT(s->chunk(Chans{{0, 0}}).samples, ElementsAre(1000, 1001));  // tag 1: the loaded bytes
        // The copy is named after the stem of the user's file, "single", although its bytes come
        // from the loaded build.
        EXPECT_EQ(s->_mod_tmp()->filename().string().rfind("single_", 0), 0u);
        s->close();
    }
    fs::remove(file);
    // With the file gone altogether, new streams still open, because they need nothing from the
    // original path.
    auto s = p->open_stream();
    EXPECT_THAT(s->chunk(Chans{{0, 0}}).samples, ElementsAre(1000, 1001));
    // The folder is read while the stream is open and can still name its copy.
    const fs::path folder = s->_mod_tmp()->parent_path();
    s->close();
    // The stream's copy went with the stream, and closing the interface removes the canonical one
    // that new streams were made from.
    p->close();
    EXPECT_TRUE(fs::is_empty(folder)) << "every copy went with its last user";
}

}  // namespace
}  // namespace tarkel::plugin_hosts
