#include "dod_calibrator/ubf/scratch.h"
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t SR = 48000;

// Nothing of a run's scratch is left: no entry in the folder, no mapping of a file below it.
void expect_no_scratch_left(const fs::path& parent) {
    EXPECT_TRUE(fs::is_empty(parent)) << fs::directory_iterator(parent)->path();
    wait_for_scratch_released();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) EXPECT_EQ(line.find(parent.string()), std::string::npos) << line;
}

ScratchPlace always_in(const fs::path& parent) { return ScratchPlace{.parent = parent, .from_bytes = 0}; }

// The same run held in memory and held in a scratch file below `parent`.
std::pair<ProcessOptions, ProcessOptions> in_memory_and_in(const ProcessOptions& options, const fs::path& parent) {
    ProcessOptions in_memory = options;
    in_memory.scratch = ScratchPlace::in_memory();
    ProcessOptions in_file = options;
    in_file.scratch = always_in(parent);
    return {in_memory, in_file};
}

TEST(ScratchSpectrum, ASpectrumInAScratchFileGivesTheBitsOfOneInMemory) {
    // Every way a run writes its spectrum after the transform: dereverberation in place (single and
    // double), the vetting's channel drop, a stored record's re-ordering, and the heavy-wind re-run
    // on one capsule. The file's pages are let go many times over while the stages read them.
    const tarkel::testing::TempDir temp;
    const NdArray<double> talk = testing::talk_scene("ogog", 3.0, 2.0);
    const NdArray<double> odd_capsule = testing::capsule_scene(4, 4.0, {1});
    const NdArray<double> windy = testing::capsule_scene(4, 3.0, {}, {0, 1, 3});
    UBFConfig double_dereverb;
    double_dereverb.float32 = false;
    double_dereverb.dereverb = true;
    UBFConfig single_dereverb = double_dereverb;
    single_dereverb.float32 = true;
    ProcessOptions reordered;
    reordered.cal =
        process(talk, SR, std::nullopt, {.channels = std::vector<std::int64_t>{2, 0}, .return_cal = true}).cal;
    struct Case {
        const char* what;
        const NdArray<double>* x;
        UBFConfig cfg;
        ProcessOptions options;
    };
    for (const Case& c : {Case{"dereverberated in double", &talk, double_dereverb, {}},
                          Case{"dereverberated in single", &talk, single_dereverb, {}},
                          Case{"a capsule vetted out", &odd_capsule, UBFConfig{}, {.return_debug = true}},
                          Case{"a stored record's channels", &talk, UBFConfig{}, reordered},
                          Case{"heavy wind", &windy, UBFConfig{}, {}}}) {
        SCOPED_TRACE(c.what);
        const auto [in_memory, in_file] = in_memory_and_in(c.options, temp.path());
        {
            const ProcessResult memory = process(*c.x, SR, c.cfg, in_memory);
            const ProcessResult file = process(*c.x, SR, c.cfg, in_file);
            testing::expect_same_bits(file.y.values(), memory.y.values(), "y");
            if (memory.debug) {
                EXPECT_EQ(file.debug->dropped, memory.debug->dropped);
                EXPECT_FALSE(memory.debug->dropped.empty());
            }
        }
        // A debug record's arrays and the output stay in their files for as long as the result lives.
        expect_no_scratch_left(temp.path());
    }
}

TEST(ScratchSpectrum, AReaderLettingGoOfABlockKeepsItsValues) {
    // A stage lets go of the blocks it has read, page edges falling anywhere inside them; the values
    // must come back from the file, and a spectrum in memory must not lose its pages at all.
    const tarkel::testing::TempDir temp;
    const Shape shape{3, 700, 4};
    const auto value = [](std::size_t i) { return cd(static_cast<double>(i) + 0.25, -static_cast<double>(i)); };
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single" : "double");
        const std::size_t bytes = shape.size() * (single ? sizeof(cf) : sizeof(cd));
        Spectrum in_file(shape, single, std::make_shared<ScratchMapping>(temp.path(), bytes));
        Spectrum in_memory = single ? Spectrum(NdArray<cf>(shape)) : Spectrum(NdArray<cd>(shape));
        for (Spectrum* X : {&in_file, &in_memory}) {
            for (std::size_t i = 0; i < shape.size(); ++i) X->set(i, value(i));
            const SpectrumView view = *X;
            const Swept swept(view);
            swept.let_go_cells(0, 0);
            swept.let_go_cells(3, 525 + 3);
            swept.let_go_rows(1, 2);
            swept.let_go(0, 3, 5, 650);
            swept.let_go_cells(0, shape.size() / 4);
            for (std::size_t i = 0; i < shape.size(); ++i) ASSERT_EQ(view[i], value(i)) << i;
        }
    }
    expect_no_scratch_left(temp.path());
}

TEST(ScratchMapping, OneOfSeveralFilesKeepsEveryValueAcrossTheirEdges) {
    // Three whole files and a short one, its end inside a page: every file's first and last bytes
    // are written, let go of and read back, and nothing is left once the mapping goes.
    const tarkel::testing::TempDir temp;
    const std::size_t bytes = 3 * ScratchMapping::FILE_BYTES + 4096 + 100;
    {
        const ScratchMapping mapping(temp.path(), bytes);
        EXPECT_TRUE(fs::is_empty(temp.path())) << "the files have no names while they are mapped";
        const auto value = [](std::size_t at) { return static_cast<std::byte>(at * 7 % 251 + 1); };
        std::vector<std::size_t> edges;
        for (std::size_t file = 0; file * ScratchMapping::FILE_BYTES < bytes; ++file) {
            const std::size_t begin = file * ScratchMapping::FILE_BYTES;
            const std::size_t end = std::min(bytes, begin + ScratchMapping::FILE_BYTES);
            for (const std::size_t at : {begin, begin + 1, end - 2, end - 1}) edges.push_back(at);
        }
        for (const std::size_t at : edges) {
            ASSERT_EQ(mapping.data()[at], std::byte{0}) << at;
            mapping.data()[at] = value(at);
        }
        mapping.let_go(mapping.data(), bytes);
        for (const std::size_t at : edges) EXPECT_EQ(mapping.data()[at], value(at)) << at;
    }
    expect_no_scratch_left(temp.path());
}

// Whether the system reads each mapped piece of `mapping` page by page: the "rr" (random read)
// flag of every region of /proc/self/smaps inside it, one entry per region.
std::vector<bool> read_page_by_page(const ScratchMapping& mapping) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping.data());
    const std::uintptr_t end = (begin + mapping.size() + page - 1) / page * page;
    std::ifstream smaps("/proc/self/smaps");
    std::vector<bool> flags;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && line.find(' ') > line.find('-')) {
            inside = from >= begin && to <= end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            flags.push_back(line.find(" rr") != std::string::npos);
        }
    }
    return flags;
}

// A mapping starts page by page, for a spectrum's transform; read ahead for the stages' sweeps and
// page by page again for a pass across the bins, the hint reaching every file of it. An array the
// stages make is read ahead from the start.
TEST(ScratchMapping, TheReadingExpectedReachesEveryFile) {
    const tarkel::testing::TempDir temp;
    const ScratchMapping mapping(temp.path(), 2 * ScratchMapping::FILE_BYTES + 4096);
    EXPECT_EQ(read_page_by_page(mapping), std::vector<bool>(3, true));
    mapping.expect(OutsideStore::Access::in_order);
    EXPECT_EQ(read_page_by_page(mapping), std::vector<bool>(3, false));
    mapping.expect(OutsideStore::Access::page_by_page);
    EXPECT_EQ(read_page_by_page(mapping), std::vector<bool>(3, true));

    const NdArray<double> array = array_in<double>(always_in(temp.path()), Shape{ScratchMapping::FILE_BYTES / 4});
    const auto& file = dynamic_cast<const ScratchMapping&>(*array.store());
    EXPECT_EQ(read_page_by_page(file), std::vector<bool>(2, false));
    array.expect(OutsideStore::Access::page_by_page);
    EXPECT_EQ(read_page_by_page(file), std::vector<bool>(2, true));
}

// A pass frame after frame reads each of its bins' next window of frames ahead as it comes to a
// window's first frame (the first two at its start), and reads a held spectrum page by page while
// it lives.
TEST(ScratchSpectrum, AFramePassReadsItsBinsWindowsAheadAndPageByPage) {
    struct Recorded : signal::OutsideStore {
        void let_go(const void*, std::size_t) const noexcept override {}
        void will_read(const void* begin, std::size_t bytes) const noexcept override {
            reads.emplace_back(static_cast<const cf*>(begin) - base, bytes / sizeof(cf));
        }
        const cf* base = nullptr;
        mutable std::vector<std::pair<std::ptrdiff_t, std::size_t>> reads;
    };
    constexpr std::size_t F = 4, M = 2, W = FramePass::WINDOW_FRAMES, T = 3 * W + 5;
    const std::vector<cf> values(F * T * M);
    Recorded store;
    store.base = values.data();
    const FramePass pass(SpectrumView(Shape{F, T, M}, values.data(), &store), 1, 3);
    using Range = std::pair<std::ptrdiff_t, std::size_t>;
    for (std::size_t t = 0; t < T; ++t) pass.at(t);
    EXPECT_EQ(store.reads, (std::vector<Range>{{(1 * T + 0) * M, 2 * W * M},
                                               {(2 * T + 0) * M, 2 * W * M},
                                               {(1 * T + 2 * W) * M, W * M},
                                               {(2 * T + 2 * W) * M, W * M},
                                               {(1 * T + 3 * W) * M, 5 * M},
                                               {(2 * T + 3 * W) * M, 5 * M}}));

    const tarkel::testing::TempDir temp;
    const Spectrum held(Shape{F, T, M}, true, map_scratch(always_in(temp.path()), F * T * M * sizeof(cf)));
    const auto& file = dynamic_cast<const ScratchMapping&>(*held.view().store());
    held.expect(OutsideStore::Access::in_order);
    {
        const FramePass across(held, 0, F);
        EXPECT_EQ(read_page_by_page(file), std::vector<bool>{true});
    }
    EXPECT_EQ(read_page_by_page(file), std::vector<bool>{false}) << "the reading expected before comes back";
}

TEST(ScratchSpectrum, TooLittleRoomIsRefusedInOneLineBeforeAnythingIsWritten) {
    const tarkel::testing::TempDir temp;
    const std::string folder = temp.path().string();
    struct Row {
        std::size_t needed;
        std::uintmax_t free;
        const char* refusal;  // none: mapped
    };
    for (const Row& row : {Row{1'250'000'000, 1'049'999'999, "1.3 GB of scratch space in FOLDER, 1.0 GB free"},
                           Row{1'250'000'000, 450'000'000, "1.3 GB of scratch space in FOLDER, 450 MB free"},
                           Row{70'000'000, 60'999'999, "70 MB of scratch space in FOLDER, 60 MB free"},
                           Row{999'000'001, 0, "1000 MB of scratch space in FOLDER, 0 MB free"},
                           Row{4096, 4095, "1 MB of scratch space in FOLDER, 0 MB free"}, Row{4096, 4096, nullptr}}) {
        SCOPED_TRACE(row.needed);
        ScratchPlace place = always_in(temp.path());
        place.free_bytes = [&row, &temp](const fs::path& asked) {
            EXPECT_EQ(asked, temp.path());
            return row.free;
        };
        if (!row.refusal) {
            const std::shared_ptr<ScratchMapping> mapped = map_scratch(place, row.needed);
            ASSERT_TRUE(mapped);
            EXPECT_EQ(mapped->size(), row.needed);
            EXPECT_TRUE(fs::is_empty(temp.path())) << "the file has no name while it is mapped";
            continue;
        }
        std::string text = row.refusal;
        text.replace(text.find("FOLDER"), 6, folder);
        testing::expect_error<ScratchShortage>([&] { (void)map_scratch(place, row.needed); }, "ubf needs " + text);
        expect_no_scratch_left(temp.path());
    }
    EXPECT_FALSE(map_scratch(ScratchPlace{.parent = temp.path()}, ScratchPlace::FROM_BYTES - 1))
        << "a spectrum below the threshold stays in memory";

    // Through the run: refused before the transform, whatever the stages would have done.
    ScratchPlace full = always_in(temp.path());
    full.free_bytes = [](const fs::path&) { return std::uintmax_t{0}; };
    const NdArray<double> x = testing::capsule_scene(2, 1.0);
    EXPECT_THROW((void)process(x, SR, std::nullopt, {.scratch = full}), ScratchShortage);
    expect_no_scratch_left(temp.path());
}

// A run holds its room from its start: each file takes its room from what is held, asks the disk
// only for what that lacks, and gives it back once gone, the reservation never growing past what it
// was made with; a reservation the disk has no room for is refused as a file would be.
TEST(ScratchReservation, FilesTakeTheHeldRoomAndGiveItBackOnceGone) {
    const tarkel::testing::TempDir temp;
    constexpr std::size_t MB = std::size_t{1} << 20;
    wait_for_scratch_released();
    const ScratchPlace place = reserve_scratch(always_in(temp.path()), 8 * MB);
    ASSERT_TRUE(place.reserved);
    EXPECT_EQ(place.reserved->parent(), temp.path());
    EXPECT_EQ(reserve_scratch(place, MB).reserved, place.reserved) << "a place holding a run's room reserves no more";
    EXPECT_EQ(place.reserved->held(), 8 * MB);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the reservation has no name";
    {
        std::shared_ptr<ScratchMapping> a = map_scratch(place, 3 * MB);
        EXPECT_EQ(place.reserved->held(), 5 * MB);
        const std::shared_ptr<ScratchMapping> b = map_scratch(place, 6 * MB);  // 1 MB of it from the disk
        EXPECT_EQ(place.reserved->held(), 0u);
        a.reset();
        wait_for_scratch_released();
        EXPECT_EQ(place.reserved->held(), 2 * MB) << "what b does not take of the reservation";
    }
    wait_for_scratch_released();
    EXPECT_EQ(place.reserved->held(), 8 * MB);

    ScratchPlace full = always_in(temp.path());
    full.free_bytes = [](const fs::path&) { return std::uintmax_t{4 * MB}; };
    testing::expect_error<ScratchShortage>(
        [&] { (void)reserve_scratch(full, 8 * MB); },
        "ubf needs 9 MB of scratch space in " + temp.path().string() + ", 4 MB free");
    EXPECT_FALSE(reserve_scratch(full, 0).reserved) << "a run that needs no room holds none";
    expect_no_scratch_left(temp.path());
}

// The system's temporary folder as the variable naming it names it: one that names no folder is
// told in words, not as the library's error.
TEST(ScratchSpectrum, AVariableNamingNoFolderIsToldInOneLine) {
    const tarkel::testing::TempDir temp;
    const fs::path missing = temp / "gone";
    const fs::path file = temp.write("a_file", "x");
    for (const auto& [folder, why] : {std::pair{missing, "does not exist"}, std::pair{file, "is not a folder"}}) {
        SCOPED_TRACE(folder.string());
        const tarkel::testing::EnvGuard tmpdir("TMPDIR", folder.string());
        testing::expect_error<foundation::ScratchError>(
            [&] { (void)map_scratch(ScratchPlace{.from_bytes = 0}, 4096); },
            "TMPDIR names " + folder.string() + " for scratch files, which " + why);
    }
    const tarkel::testing::EnvGuard tmpdir("TMPDIR", temp.path().string());
    EXPECT_EQ(scratch_parent(ScratchPlace{}), temp.path());
}

// Every stage reads the spectrum, so a run holds it in memory until it takes four times what sends
// an array of the run to a file (in single precision): below that a run on a full disk needs no room.
// Eight capsules keep every other array of the run below the threshold wherever the spectrum is
// held in memory.
TEST(ScratchSpectrum, ASpectrumIsHeldInAFileOnlyFromFourTimesTheArraysThreshold) {
    const tarkel::testing::TempDir temp;
    constexpr std::size_t CAPSULES = 8;
    const NdArray<double> x = testing::capsule_scene(CAPSULES, 0.5);
    const UBFConfig cfg;
    const std::size_t spectrum_bytes = spectrum_shape(x.dim(0), cfg.nfft, cfg.hop, CAPSULES).size() * sizeof(cf);
    for (const std::size_t from_bytes : {spectrum_bytes, spectrum_bytes / 4 + 1, spectrum_bytes / 4}) {
        SCOPED_TRACE(from_bytes);
        const ScratchPlace full{.parent = temp.path(), .from_bytes = from_bytes, .free_bytes = [](const fs::path&) {
                                    return std::uintmax_t{0};
                                }};
        if (from_bytes * 4 > spectrum_bytes)
            EXPECT_NO_THROW((void)process(x, SR, cfg, {.scratch = full}));
        else
            EXPECT_THROW((void)process(x, SR, cfg, {.scratch = full}), ScratchShortage);
        expect_no_scratch_left(temp.path());
    }
}

// A run in scratch files conditions and transforms its capture a few dozen frames at a time (the
// threshold of 0 holds none of it in memory), one in memory all at once: the spectrum is the whole
// high-passed capture's, rounded to single precision, and the output the same bits, on one thread
// and on several.
TEST(ScratchSpectrum, AStretchAtATimeTransformGivesTheBitsOfTheWholeCaptureOnAnyThreadCount) {
    const tarkel::testing::TempDir temp;
    const NdArray<double> x = testing::capsule_scene(4, 3.0);
    const UBFConfig cfg;
    const NdArray<cf> whole = stft_single(sosfilt(butter2_highpass(cfg.hp_hz, SR), x), cfg.nfft, cfg.hop);
    ASSERT_GT(whole.dim(1), 8 * 32u) << "the take spans many stretches";
    const ProcessResult memory = process(x, SR, cfg, {.threads = 1, .scratch = ScratchPlace::in_memory()});
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        {
            const BinWorkersScope workers(threads);
            ProcessState s(x, SR, cfg, {.scratch = always_in(temp.path())});
            front_end(s.in, s.front);
            ASSERT_NE(s.front.X.narrow_data(), nullptr);
            ASSERT_EQ(s.front.X.shape(), whole.shape());
            EXPECT_TRUE(std::equal(whole.values().begin(), whole.values().end(), s.front.X.narrow_data()));
        }
        {
            const ProcessResult file =
                process(NdArray<double>(x), SR, cfg, {.threads = threads, .scratch = always_in(temp.path())});
            testing::expect_same_bits(file.y.values(), memory.y.values(), "y");
        }
        expect_no_scratch_left(temp.path());
    }
}

TEST(ScratchCapture, AHandedOverCaptureInAScratchFileGivesTheBitsOfOneInMemory) {
    // The readers of the capture past the front end: the speech-path EQ at the end of a measured
    // run and the heavy-wind re-run on one capsule, which hands a copy of the held capture on. The
    // samples are exact in single precision, as a resampled recording's are.
    const tarkel::testing::TempDir temp;
    const auto exact = [](const NdArray<double>& x) { return x.cast<float>().cast<double>(); };
    const NdArray<double> talk = exact(testing::talk_scene("ogog", 3.0, 2.0));
    const NdArray<double> windy = exact(testing::capsule_scene(4, 4.0, {}, {0, 1, 3}));
    Spans spans;
    spans.set("prefix", Span{0.0, 2.0});
    spans.set("noise", Span{2.2, 3.0});
    UBFConfig measured;
    measured.ref_eq = true;
    struct Case {
        const char* what;
        const NdArray<double>* x;
        UBFConfig cfg;
        ProcessOptions options;
    };
    for (const Case& c :
         {Case{"blind", &talk, UBFConfig{}, {}},
          Case{"speech-path EQ", &talk, measured, {.spans = spans, .ref_sig = talk.channel(0), .return_cal = true}},
          Case{"heavy wind", &windy, UBFConfig{}, {}}}) {
        SCOPED_TRACE(c.what);
        const auto [in_memory, in_file] = in_memory_and_in(c.options, temp.path());
        const ProcessResult memory = process(*c.x, SR, c.cfg, in_memory);
        if (c.options.return_cal) {
            ASSERT_TRUE(memory.cal && memory.cal->eq);
        }
        // The output of a long take stays in its file for as long as the result lives.
        {
            const ProcessResult wide = process(NdArray<double>(*c.x), SR, c.cfg, in_file);
            testing::expect_same_bits(wide.y.values(), memory.y.values(), "double");
        }
        expect_no_scratch_left(temp.path());
        {
            const ProcessResult narrow = process(c.x->cast<float>(), SR, c.cfg, in_file);
            testing::expect_same_bits(narrow.y.values(), memory.y.values(), "single");
        }
        expect_no_scratch_left(temp.path());
    }

    // Refused for want of room, or stopped: nothing is left either.
    ScratchPlace full = always_in(temp.path());
    full.free_bytes = [](const fs::path&) { return std::uintmax_t{0}; };
    EXPECT_THROW((void)process(NdArray<double>(talk), SR, std::nullopt, {.scratch = full}), ScratchShortage);
    expect_no_scratch_left(temp.path());
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)process(talk.cast<float>(), SR, std::nullopt,
                               {.stop = stopped.get_token(), .scratch = always_in(temp.path())}),
                 Cancelled);
    expect_no_scratch_left(temp.path());
}

TEST(ScratchArrays, EveryBeamPathWithItsArraysInScratchFilesGivesTheBitsOfOneInMemory) {
    // Each path that makes the beam, its noise and its gains: the (bins, frames) arrays of a long
    // take live in scratch files as its spectrum does, and stages rewrite them there in place.
    const tarkel::testing::TempDir temp;
    const NdArray<double>& talk = testing::omni_scene();
    const Spans spans = testing::omni_scene_spans();
    const auto config = [](auto change) {
        UBFConfig cfg;
        change(cfg);
        return cfg;
    };
    struct Case {
        const char* what;
        UBFConfig cfg;
        ProcessOptions options;
    };
    const ProcessOptions measured{.return_debug = true, .spans = spans};
    for (const Case& c : {
             Case{"the reference channel", config([](UBFConfig& cfg) { cfg.beamformer = "ref"; }), {}},
             Case{"online", UBFConfig{}, {.return_debug = true}},
             Case{"offline, post-filter noise from the blocked channels",
                  config([](UBFConfig& cfg) {
                      cfg.mode = "offline";
                      cfg.post_noise_from = "null";
                  }),
                  {}},
             Case{"blind, with the dynamic stage and the harmonic comb",
                  config([](UBFConfig& cfg) {
                      cfg.use_calib = cfg.calib_blind = true;
                      cfg.post = false;
                      cfg.calib_stat_nr = 1.0;
                      cfg.dyn_post = 1.0;
                      cfg.harm = 6.0;
                  }),
                  {}},
             Case{"streamed calibration", config([](UBFConfig& cfg) { cfg.use_calib = cfg.calib_stream = true; }), {}},
             Case{"measured, the record's reference channel", config([](UBFConfig& cfg) {
                      cfg.use_calib = true;
                      cfg.beamformer = "ref";
                  }),
                  measured},
             Case{"measured, multi-frame filter", config([](UBFConfig& cfg) { cfg.use_calib = cfg.mf_mvdr = true; }),
                  measured},
         }) {
        SCOPED_TRACE(c.what);
        const auto [in_memory, in_file] = in_memory_and_in(c.options, temp.path());
        {
            const ProcessResult memory = process(talk, SR, c.cfg, in_memory);
            const ProcessResult file = process(talk, SR, c.cfg, in_file);
            testing::expect_same_bits(file.y.values(), memory.y.values(), "y");
            if (memory.debug) {
                ASSERT_EQ(file.debug->Gtot.has_value(), memory.debug->Gtot.has_value());
                if (memory.debug->Gtot)
                    testing::expect_same_bits(file.debug->Gtot->values(), memory.debug->Gtot->values(), "Gtot");
                testing::expect_same_bits(file.debug->p.values(), memory.debug->p.values(), "p");
            }
        }
        expect_no_scratch_left(temp.path());
    }

    // They are in files indeed: the beam, its noise and the presence after the beamformer.
    ProcessState s(talk, SR, UBFConfig{}, {.scratch = always_in(temp.path())});
    testing::run_to_spatial(s);
    beamform(s.in, s.front, s.reference, s.beam);
    EXPECT_NE(s.beam.Y.store(), nullptr);
    EXPECT_NE(s.beam.Nb.store(), nullptr);
    EXPECT_NE(s.beam.p.store(), nullptr);
}

// A disk of `budget` bytes for this place: what the process's scratch files take of it is gone.
ScratchPlace disk_of(const fs::path& parent, std::size_t from_bytes, const std::size_t& budget,
                     std::size_t& most_held) {
    return ScratchPlace{.parent = parent, .from_bytes = from_bytes, .free_bytes = [&](const fs::path&) {
                            const std::size_t held = scratch_bytes_held();
                            most_held = std::max(most_held, held);
                            return std::uintmax_t{held < budget ? budget - held : 0};
                        }};
}

// The whole run's scratch is asked for before its first stage, and it is what the run's files take
// at their most: on a disk with room for it the run never meets a full disk on the way, on one a
// byte smaller it is refused at once, in one line with that need and what is free, before any file
// is made. The (bins, frames) arrays and the output go
// to files, the small arrays stay in memory, as for a long take.
TEST(ScratchNeed, ARunFitsInItsNeedAndIsRefusedBeforeItsFirstFileWithLess) {
    const tarkel::testing::TempDir temp;
    const std::string folder = temp.path().string();
    const NdArray<double> x = testing::capsule_scene(4, 3.0);
    const NdArray<double> talk = testing::talk_scene("ogog", 3.0, 2.0);
    Spans spans;
    spans.set("prefix", Span{0.0, 2.0});
    spans.set("noise", Span{2.2, 3.0});
    const auto config = [](auto change) {
        UBFConfig cfg;
        change(cfg);
        return cfg;
    };
    const UBFConfig blind_dynamic = config([](UBFConfig& cfg) {
        cfg.use_calib = cfg.calib_blind = true;
        cfg.post = false;
        cfg.calib_stat_nr = 1.0;
        cfg.dyn_post = 1.8;
        cfg.gate = true;
    });
    struct Case {
        const char* what;
        const NdArray<double>* x;
        UBFConfig cfg;
        ProcessOptions options;
        bool handed_over;
    };
    for (const Case& c : {
             Case{"the defaults", &x, UBFConfig{}, {}, false},
             Case{"the capture handed over", &x, UBFConfig{}, {}, true},
             Case{"in double precision", &x, config([](UBFConfig& cfg) { cfg.float32 = false; }), {}, true},
             Case{"blind with the dynamic stage and the gate", &x, blind_dynamic, {}, true},
             Case{"a calibration measured", &x, blind_dynamic, {.return_cal = true}, true},
             Case{"offline, noise from the blocked channels",
                  &x,
                  config([](UBFConfig& cfg) {
                      cfg.mode = "offline";
                      cfg.post_noise_from = "null";
                  }),
                  {},
                  true},
             Case{"the post-filter, a calibration measured",
                  &x,
                  config([](UBFConfig& cfg) {
                      cfg.mode = "offline";
                      cfg.post_noise_from = "null";
                  }),
                  {.return_cal = true},
                  true},
             Case{"the speech-path EQ, which keeps the capture",
                  &talk,
                  config([](UBFConfig& cfg) { cfg.ref_eq = true; }),
                  {.spans = spans, .ref_sig = talk.channel(0), .return_cal = true},
                  true},
             Case{"two of the columns", &x, blind_dynamic, {.channels = std::vector<std::int64_t>{3, 1}}, true},
         }) {
        SCOPED_TRACE(c.what);
        const UBFConfig& cfg = c.cfg;
        const std::size_t n = c.x->dim(0), columns = c.x->dim(1);
        const std::size_t channels = c.options.channels ? c.options.channels->size() : columns;
        // Just below a (bins, frames) array of doubles and the output, which are about as large.
        const std::size_t from_bytes = spectrum_shape(n, cfg.nfft, cfg.hop, 1).size() * sizeof(double) * 9 / 10;
        ProcessOptions options = c.options;
        options.scratch.from_bytes = from_bytes;
        const std::size_t capture_bytes = c.handed_over ? c.x->size() * sizeof(double) : 0;
        const std::size_t need = scratch_need(n, channels, capture_bytes, cfg, options);
        ASSERT_GT(need, 4 * from_bytes) << "the spectrum and more are held in files";
        std::size_t budget = need, most_held = 0;
        options.scratch = disk_of(temp.path(), from_bytes, budget, most_held);
        const auto run = [&] {
            return c.handed_over ? process(NdArray<double>(*c.x), SR, cfg, options) : process(*c.x, SR, cfg, options);
        };
        wait_for_scratch_released();
        (void)take_scratch_tally();
        EXPECT_NO_THROW((void)run()) << "the run fits in " << need << " bytes";
        const ScratchTally tally = take_scratch_tally();
        EXPECT_EQ(tally.most_at_once, need) << "the need is what the run's files take at their most";
        EXPECT_GT(tally.made, need);
        expect_no_scratch_left(temp.path());

        budget = need - 1;
        most_held = 0;
        const auto mb = [](double bytes) { return foundation::format_fixed(bytes, 0) + " MB"; };
        testing::expect_error<ScratchShortage>([&] { (void)run(); },
                                               "ubf needs " + mb(std::ceil(static_cast<double>(need) / 1e6)) +
                                                   " of scratch space in " + folder + ", " +
                                                   mb(std::floor(static_cast<double>(need - 1) / 1e6)) + " free");
        EXPECT_EQ(most_held, 0u) << "no scratch file was made before the refusal";
        expect_no_scratch_left(temp.path());
    }
}

TEST(ScratchSpectrum, NothingIsLeftWhenTheRunFailsOrIsStopped) {
    const tarkel::testing::TempDir temp;
    const NdArray<double> x = testing::capsule_scene(3, 2.0);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)process(x, SR, std::nullopt, {.stop = stopped.get_token(), .scratch = always_in(temp.path())}),
                 Cancelled);
    expect_no_scratch_left(temp.path());

    // A stored record whose channels this capture lacks fails after the transform.
    ProcessOptions mismatched{.scratch = always_in(temp.path())};
    mismatched.cal = process(testing::capsule_scene(4, 2.0), SR, std::nullopt, {.return_cal = true}).cal;
    EXPECT_THROW((void)process(x, SR, std::nullopt, mismatched), UbfError);
    expect_no_scratch_left(temp.path());
}

}  // namespace
}  // namespace tarkel::ubf
