/*
 * Checks has_live_z, which decides whether the Z column carries enough power to count, and the
 * estimation of a front azimuth from a recording. Scenes are built by adding plane waves and
 * diffuse noise into a capsule buffer; front_readings turns excerpts of it into azimuth, level and
 * directivity readings, and front_from_readings reduces those to one azimuth or none.
 * estimate_front is tested as the way from samples to answer in one call. The renderer keeps
 * settings and statistics between calls, so the order of calls on a shared one matters. Fixed
 * seeds make a scene repeatable, and seeds within one scene differ, so its sources stay
 * uncorrelated.
 */
#include "ambisonics/field_analysis.h"

#include "ambisonics/head.h"
#include "ambisonics/tests/pass_through.h"
#include "ambisonics/view_renderer.h"
#include "foundation/tests/test_support.h"
#include "tools/ambisonic_tables/cal_table_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using testing::pass_through_renderer;
constexpr double PI = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// Frames given by a function, counting the frames whose W is read.
struct FunctionFrames {
    std::size_t n_frames;
    std::size_t n_columns;
    std::function<double(std::size_t, std::size_t)> value;
    // Mutable because has_live_z reads through a const object, while the stride test needs the
    // count afterwards. Column 0 stands for the whole frame, so reading X, Y or Z leaves the count
    // alone.
    mutable std::size_t rows_read = 0;

    // These four members mirror what has_live_z asks of an AudioView or StridedFrames, which lets
    // a lambda supply 400000 frames without storing them.
    bool is_vector() const { return false; }
    std::size_t frames() const { return n_frames; }
    std::size_t channels() const { return n_columns; }
    double operator()(std::size_t frame, std::size_t column) const {
        if (column == 0) ++rows_read;
        return value(frame, column);
    }
};

/// Four columns with W and Z constant.
FunctionFrames constant(std::size_t n, double w, double z) {
    return {n, 4, [=](std::size_t, std::size_t c) { return c == 0 ? w : c == 3 ? z : 0.0; }};
}

// The flat data has equal power in W and Z, so the first four checks turn on shape alone: a
// vector, three columns or zero frames give false, and ten full rows give true.
TEST(HasLiveZ, JudgesZsPowerAgainstWs) {
    const std::vector<float> flat(40, 1.0f);
    EXPECT_FALSE(has_live_z(signal::AudioView::vector(flat)));
    EXPECT_FALSE(has_live_z(signal::AudioView::matrix(flat.data(), 10, 3)));
    EXPECT_FALSE(has_live_z(signal::AudioView::matrix(flat.data(), 0, 4)));
    EXPECT_TRUE(has_live_z(signal::AudioView::matrix(flat.data(), 10, 4)));
    struct Case {
        const char* what;
        FunctionFrames frames;
        bool live;
    };
    const double huge = 1e200;  // its square overflows to infinity
    // The cases fit one strict comparison, Z power > 1e-6 × W power. Equality at 60 dB gives
    // false, and so does a NaN on either side. Infinite Z power beats a finite limit, while finite
    // Z power loses to an infinite one. A silent W puts the limit at 0, which even 1e-20 in Z
    // exceeds. In 400000 frames every second one is read, starting at frame 0, so content in odd
    // frames goes unseen; in 399999 frames each is read.
    Case cases[] = {
        {"zero Z", constant(100, 0.7, 0.0), false},
        {"zero Z, silent W", constant(100, 0.0, 0.0), false},
        {"silent W, live Z", constant(100, 0.0, 1e-20), true},
        {"Z exactly 60 dB down", constant(100, 1000.0, 1.0), false},
        {"Z 54 dB down", constant(100, 1.0, std::ldexp(1.0, -9)), true},
        {"Z 60.2 dB down", constant(100, 1.0, std::ldexp(1.0, -10)), false},
        {"Z only in odd frames of 400000",
         {400000, 4, [](std::size_t f, std::size_t c) { return c == 3 && f % 2 == 1 ? 1.0
                                                               : c == 0             ? 1.0
                                                                                    : 0.0; }},
         false},
        {"Z only in odd frames of 399999",
         {399999, 4, [](std::size_t f, std::size_t c) { return c == 3 && f % 2 == 1 ? 1.0
                                                               : c == 0             ? 1.0
                                                                                    : 0.0; }},
         true},
        {"NaN in a sampled W",
         {100, 4, [](std::size_t f, std::size_t c) { return c == 0 ? (f == 50 ? NaN : 1.0) : 0.5; }},
         false},
        {"NaN in a sampled Z",
         {100, 4, [](std::size_t f, std::size_t c) { return c == 3 && f == 7 ? NaN : 0.5; }},
         false},
        {"NaN in an unsampled frame", {400000, 4, [](std::size_t f, std::size_t) { return f == 1 ? NaN : 0.5; }}, true},
        {"infinite Z power", constant(10, 1.0, huge), true},
        {"infinite W power", constant(10, huge, 1.0), false},
        {"five columns, dead Z", {10, 5, [](std::size_t, std::size_t c) { return c == 3 ? 0.0 : 1.0; }}, false},
        {"five columns, live Z", {10, 5, [](std::size_t, std::size_t c) { return c == 4 ? 0.0 : 1.0; }}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(has_live_z(c.frames), c.live) << c.what;

    // 16-bit PCM rows, and the same values as floats, read alike.
    const std::int16_t pcm[] = {1000, 5, 5, 1, -1000, 5, 5, -1, 1000, 5, 5, 1, 30000, 0, 0, 31};
    std::vector<float> as_float(std::begin(pcm), std::end(pcm));
    for (const std::size_t frames : {3u, 4u}) {
        const bool from_pcm = has_live_z(StridedFrames<std::int16_t>{pcm, frames, 4, 4});
        EXPECT_EQ(from_pcm, has_live_z(signal::AudioView::matrix(as_float.data(), frames, 4))) << frames;
        // Three rows give W a power sum of 3,000,000 and Z a sum of 3, which sits exactly on the
        // limit. The fourth row raises them to 903,000,000 and 964, and 964 exceeds the new limit
        // of 903.
        EXPECT_EQ(from_pcm, frames == 4) << frames;  // the first three rows are exactly 60 dB apart
    }
}

TEST(HasLiveZ, ReadsAStridedSubsetOfLongRecordings) {
    // The pairs follow a stride of frames / 200000 rounded down, but at least 1. For 599999 frames
    // the stride is 2 and 300000 are read; one frame more makes it 3 and 200000 are read. At
    // 10000001 the stride is 50, and the extra frame adds one read.
    const std::pair<std::size_t, std::size_t> table[] = {
        {0, 0},           {1, 1},           {399999, 399999},   {400000, 200000},
        {599999, 300000}, {600000, 200000}, {10000000, 200000}, {10000001, 200001}};
    for (const auto& [frames, read] : table) {
        // Read back after the call, so has_live_z must work on this very object: a copy would
        // leave rows_read here at 0.
        const FunctionFrames counted = constant(frames, 1.0, 0.5);
        (void)has_live_z(counted);
        EXPECT_EQ(counted.rows_read, read) << frames;
    }
}

std::vector<double> noise(std::size_t n, unsigned seed, double amplitude) {
    // The generator is local, so equal arguments give equal samples. Two sources given the same
    // seed would be one coherent wave, not two independent ones.
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, amplitude);
    std::vector<double> x(n);
    for (double& v : x) v = normal(generator);
    return x;
}

/// Adds the plane wave `signal` from `az` (on the horizon) to the capsules, pass-through style.
void add_wave(signal::AudioBuffer& capsules, const std::vector<double>& signal, double az) {
    for (std::size_t t = 0; t < signal.size(); ++t) {
        // Adds to what is there, so several sources can share a buffer. Column 3 is not touched,
        // and the buffer must have at least as many rows as the signal, since the loop runs over
        // the signal's length.
        capsules(t, 0) += static_cast<float>(signal[t]);
        capsules(t, 1) += static_cast<float>(signal[t] * std::cos(az));
        capsules(t, 2) += static_cast<float>(signal[t] * std::sin(az));
    }
}

/// Soft diffuse noise from 12 directions round the horizon.
void add_diffuse(signal::AudioBuffer& capsules, unsigned seed, double amplitude = 0.01) {
    // Takes the twelve seeds from `seed` to seed + 11, so other sources in the scene must stay
    // outside that range. Twelve independent waves of 0.01 add up to about 0.035 in W, some 15 dB
    // below a talker's 0.2.
    for (unsigned k = 0; k < 12; ++k)
        add_wave(capsules, noise(capsules.frames(), seed + k, amplitude), 2.0 * PI * k / 12.0);
}

/// A talker who speaks 0.3 s in every 0.5 s when `phase` is 0, in the other 0.2 s when 1.
std::vector<double> talker(std::size_t n, unsigned seed, int phase = 0) {
    std::vector<double> x = noise(n, seed, 0.2);
    for (std::size_t t = 0; t < n; ++t) {
        // 24000 samples are 0.5 s and 14400 are 0.3 s at 48 kHz. Phase 0 clears samples 14400 to
        // 23999 of each period and phase 1 clears the others, so talkers of opposite phase never
        // sound together.
        const bool speaking = (t % 24000) < 14400;
        if (speaking != (phase == 0)) x[t] = 0.0;
    }
    return x;
}

std::vector<FrontReading> readings(const signal::AudioBuffer& capsules, ViewRenderer& renderer, int n_chunks = 40) {
    const RowRange whole{0, static_cast<std::int64_t>(capsules.frames())};
    // The span points at the local `whole`, which is enough because the readings come back by
    // value and hold no view of it.
    return front_readings(capsules.view(), std::span<const RowRange>(&whole, 1), renderer, n_chunks);
}

TEST(EstimateFront, TakesItsReadingsFromSpreadExcerpts) {
    const signal::AudioBuffer all = [] {
        signal::AudioBuffer capsules = signal::AudioBuffer::matrix(60000, 4);
        add_wave(capsules, noise(60000, 1, 0.1), 0.5);
        return capsules;
    }();
    auto renderer = pass_through_renderer();
    // An excerpt spans 50048 rows, which is 48000 for the default second plus 2048. Up to that
    // length the count is rows / 1024 rounded down, less 2: 3072 gives 1 and 50048 gives 46. One
    // row more allows a second start, and 2 × 46 = 92 shows that the 40 requested excerpts
    // collapse to the two distinct starts.
    const std::pair<std::size_t, std::size_t> counts[] = {{3071, 0},   {3072, 1},   {22527, 19},
                                                          {22528, 20}, {50048, 46}, {50049, 92}};
    for (const auto& [rows, count] : counts) {
        const signal::AudioBuffer part(all.view().slice(0, rows));
        EXPECT_EQ(readings(part, *renderer).size(), count) << rows;
    }
    // These rows yield 19 readings, one short of the 20 that an estimate needs.
    EXPECT_EQ(estimate_front(signal::AudioBuffer(all.view().slice(0, 22527)).view(), renderer.get()), std::nullopt);
    // 50049 rows: starts 0 and 1, the second excerpt one row later than the first.
    const std::vector<FrontReading> two = readings(signal::AudioBuffer(all.view().slice(0, 50049)), *renderer);
    // Index 46 is the first reading of the second excerpt, so this compares the two starts.
    EXPECT_NE(two[0], two[46]);
    EXPECT_EQ(readings(all, *renderer, 1).size(), 46u);
    EXPECT_EQ(readings(all, *renderer, 0).size(), 0u);
    EXPECT_EQ(estimate_front(all.view(), renderer.get(), 0), std::nullopt);

    EXPECT_THROW((void)estimate_front(all.view(), renderer.get(), 40, NaN), signal::InvalidArgument);
    // Looks at the message alone; that something is thrown at all is established by the
    // EXPECT_THROW before it.
    try {
        (void)estimate_front(all.view(), renderer.get(), 40, std::numeric_limits<double>::quiet_NaN());
    } catch (const signal::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "chunk length must be a finite number of seconds, got nan");
    }
    try {
        (void)estimate_front(all.view(), renderer.get(), -1);
        ADD_FAILURE() << "a negative count was taken";
    } catch (const signal::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "number of excerpts must not be negative, got -1");
    }
}

/// `quiet` readings at levels 0, 1, … from 2.0 rad, then one loud reading (level 100) per entry of
/// `loud`: (azimuth, directivity).
std::vector<FrontReading> scene_readings(std::size_t quiet, const std::vector<std::pair<double, double>>& loud) {
    std::vector<FrontReading> out;
    // Quiet readings have full directivity, so their level is what keeps them out. With 21 of them
    // and ten loud ones, the 70th percentile sits at sorted position 0.7 × 30 = 21, the first loud
    // reading, and exactly ten are selected.
    for (std::size_t i = 0; i < quiet; ++i) out.push_back({2.0, static_cast<double>(i), 1.0});
    for (const auto& [az, d] : loud) out.push_back({az, 100.0, d});
    return out;
}

TEST(EstimateFront, SelectsLoudDirectionalReadings) {
    auto ten = [](double az, double d = 1.0) { return std::vector<std::pair<double, double>>(10, {az, d}); };
    // Levels 0 … 30 at 0.5 rad: the 70th percentile is exactly 21, so ten readings are selected;
    // with 0 … 29 it is 20.3 and only nine are.
    std::vector<FrontReading> levels;
    for (int i = 0; i <= 30; ++i) levels.push_back({0.5, static_cast<double>(i), 1.0});
    ASSERT_TRUE(front_from_readings(levels).has_value());
    EXPECT_NEAR(*front_from_readings(levels), 0.5, 1e-12);
    levels.pop_back();
    // 30 readings are still more than 20, so the refusal comes from having nine selected where ten
    // are needed. The earlier success shows that a level equal to the percentile counts as
    // selected.
    EXPECT_EQ(front_from_readings(levels), std::nullopt);

    struct Case {
        const char* what;
        std::vector<FrontReading> readings;
        std::optional<double> front;
    };
    // Eight readings at 0 and two at π give a resultant of (8 − 2) / 10 = 0.6, which is accepted.
    // The next mix, seven against three, gives 0.4 and is refused, so the limit lies between them.
    std::vector<std::pair<double, double>> mixed = ten(0.0);
    for (int i = 0; i < 2; ++i) mixed[static_cast<std::size_t>(i)] = {PI, 1.0};
    std::vector<std::pair<double, double>> split = ten(0.0);
    for (int i = 0; i < 3; ++i) split[static_cast<std::size_t>(i)] = {PI, 1.0};
    std::vector<std::pair<double, double>> weak = ten(1.0);
    weak.back() = {-1.0, 0.2999};  // below 0.3: not selected, leaving nine
    // A plain average of these angles would be near 0, straight ahead. Averaging them as vectors
    // puts the mean at π.
    std::vector<std::pair<double, double>> around_back = ten(179.0 * PI / 180.0);
    for (int i = 0; i < 5; ++i) around_back[static_cast<std::size_t>(i)] = {-179.0 * PI / 180.0, 1.0};
    // The first case has 9 + 10 = 19 readings, so the total is what refuses it although ten loud
    // ones are present. The case at directivity 0.3 also shows that a uniformly low directivity
    // does not shrink the resultant below its limit.
    const Case cases[] = {
        {"fewer than 20 readings", scene_readings(9, ten(0.4)), std::nullopt},
        {"ten loud ones over 21 quiet ones", scene_readings(21, ten(0.4)), 0.4},
        {"directivity exactly 0.3 counts", scene_readings(21, ten(-2.5, 0.3)), -2.5},
        {"one weak reading short", scene_readings(21, weak), std::nullopt},
        {"resultant 0.6", scene_readings(21, mixed), 0.0},
        {"resultant 0.4", scene_readings(21, split), std::nullopt},
        {"readings at 179 and -179 degrees", scene_readings(21, around_back), PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> got = front_from_readings(c.readings);
        ASSERT_EQ(got.has_value(), c.front.has_value());
        if (got) {
            // The mean behind may come out as π or −π, which are the same direction, so the
            // difference is wrapped before it is compared.
            EXPECT_NEAR(std::abs(_wrap(*got - *c.front)), 0.0, 1e-12);
        }
    }
    std::vector<FrontReading> spoiled = scene_readings(21, ten(0.4));
    // The NaN is in a quiet reading that would not have been selected, yet it voids the whole
    // estimate because the percentile ranks every level.
    spoiled[3].level_db = NaN;
    EXPECT_EQ(front_from_readings(spoiled), std::nullopt);
}

TEST(EstimateFront, FindsTheTalkerOrSaysNone) {
    const std::size_t n = 12 * 48000;
    auto scene = [&](auto&& build) {
        signal::AudioBuffer capsules = signal::AudioBuffer::matrix(n, 4);
        build(capsules);
        add_diffuse(capsules, 100);
        return capsules;
    };
    // Twelve excerpts (552 readings) are plenty here and keep the test quick.
    constexpr int EXCERPTS = 12;
    auto renderer = pass_through_renderer();
    for (const double az : {0.6, 2.9}) {
        const signal::AudioBuffer capsules = scene([&](signal::AudioBuffer& c) { add_wave(c, talker(n, 5), az); });
        const std::optional<double> front = estimate_front(capsules.view(), renderer.get(), EXCERPTS);
        ASSERT_TRUE(front.has_value()) << az;
        EXPECT_NEAR(*front, az, 1e-3);
    }
    // Two talkers taking turns at 179° and −179°: their mean lies behind, not ahead.
    const signal::AudioBuffer behind = scene([&](signal::AudioBuffer& c) {
        add_wave(c, talker(n, 6, 0), 179.0 * PI / 180.0);
        add_wave(c, talker(n, 7, 1), -179.0 * PI / 180.0);
    });
    const std::optional<double> back = estimate_front(behind.view(), renderer.get(), EXCERPTS);
    ASSERT_TRUE(back.has_value());
    // 179° is 3.124 rad, so anything between the two talkers on the rear side passes. Phase 0
    // speaks longer than phase 1, so the mean need not be exactly π.
    EXPECT_GT(std::abs(*back), 3.1);
    // Two equally loud talkers facing each other, and diffuse noise alone: no direction.
    const signal::AudioBuffer opposed = scene([&](signal::AudioBuffer& c) {
        add_wave(c, talker(n, 8, 0), 0.3);
        add_wave(c, talker(n, 9, 0), 0.3 + PI);
    });
    EXPECT_EQ(estimate_front(opposed.view(), renderer.get(), EXCERPTS), std::nullopt);
    EXPECT_EQ(estimate_front(scene([](signal::AudioBuffer&) {}).view(), renderer.get(), EXCERPTS), std::nullopt);
    // NaN samples in W: no level can be ranked, so none.
    signal::AudioBuffer spoiled = scene([&](signal::AudioBuffer& c) { add_wave(c, talker(n, 5), 0.6); });
    // An excerpt of 50048 rows holds at least ten of these samples wherever it starts, so none
    // escapes them.
    for (std::size_t t = 0; t < n; t += 5000) spoiled(t, 0) = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(estimate_front(spoiled.view(), renderer.get(), EXCERPTS), std::nullopt);
}

TEST(EstimateFront, RowRangesActAsTheirJoinedCopy) {
    const std::size_t n = 70 * 48000;
    signal::AudioBuffer track = signal::AudioBuffer::matrix(n, 4);
    add_wave(track, talker(n, 11), -1.1);
    add_diffuse(track, 200);
    // Ranges are half-open rows. The first holds 24000, fewer than one excerpt, so the excerpt
    // starting there has to run on into the second range as if the gap were not there.
    const std::vector<RowRange> ranges = {{48000, 72000}, {5 * 48000, 25 * 48000}, {28 * 48000, 68 * 48000}};
    std::size_t total = 0;
    for (const auto& [a, b] : ranges) total += static_cast<std::size_t>(b - a);
    signal::AudioBuffer joined = signal::AudioBuffer::matrix(total, 4);
    std::size_t at = 0;
    for (const auto& [a, b] : ranges)
        for (auto t = static_cast<std::size_t>(a); t < static_cast<std::size_t>(b); ++t, ++at)
            for (std::size_t c = 0; c < 4; ++c) joined(at, c) = track(t, c);

    auto renderer = pass_through_renderer();
    // Compared exactly, not within a tolerance. Both calls share one renderer and C++ leaves their
    // order open, so history carried from one into the other could show up here as well.
    EXPECT_EQ(front_readings(track.view(), ranges, *renderer), readings(joined, *renderer));
    const std::optional<double> from_ranges = estimate_front(track.view(), ranges, renderer.get());
    ASSERT_TRUE(from_ranges.has_value());
    EXPECT_NEAR(*from_ranges, -1.1, 1e-2);
    // One row past the end of the track is already refused.
    const std::vector<RowRange> outside = {{0, static_cast<std::int64_t>(n) + 1}};
    EXPECT_THROW((void)estimate_front(track.view(), outside, renderer.get()), signal::InvalidArgument);
}

TEST(EstimateFront, KeepsAGivenRendererAndChoosesZForItsOwn) {
    const std::size_t n = 8 * 48000;
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(n, 4);
    add_wave(capsules, talker(n, 21), 1.3);  // Z stays zero: a dead Z capsule
    add_diffuse(capsules, 300);

    // A given renderer keeps use_z and ends as its last block left it.
    auto given = pass_through_renderer(true);
    given->set_use_z(false);
    const std::vector<FrontReading> seen = readings(capsules, *given, 12);
    EXPECT_FALSE(given->use_z());
    const FieldStats last = given->stats();
    // Holds because nothing resets the renderer after the final reading; the comparison is exact.
    EXPECT_EQ((FrontReading{last.azimuth(), last.level_db(), last.directivity()}), seen.back());

    // Shipped tables whose 3-D one hears the left dipole at half strength, which turns every
    // direction: the private renderer must take the horizontal one for a dead Z.
    const tarkel::testing::TempDir tables_dir;
    const std::filesystem::path& root = tables_dir.path();
    std::filesystem::create_directories(root / "assets/ambisonics");
    auto gains = [](double left) {
        // Captures `left` by value because the returned function outlives the call that made it.
        // The gains ignore the third argument.
        return [left](const std::string& out, const std::string& in, std::size_t) -> std::complex<double> {
            if (out == "W" && in == "W") return 1.0;
            if (out == "Y" && in == "L") return 0.5;
            if (out == "X" && in == "R") return -left;
            if (out == "Z" && in == "Z") return 0.5;
            return 0.0;
        };
    };
    tables::CalTable horizontal;
    horizontal.gain = gains(0.5);
    tables::CalTable full;
    full.outputs = {"W", "X", "Y", "Z"};
    full.inputs = {"W", "L", "R", "Z"};
    full.gain = gains(0.25);
    tables::write_cal_table(root / CAL_ASSET, horizontal);
    tables::write_cal_table(root / CAL4_ASSET, full);
    const foundation::ShippedFolders folders{std::nullopt, root};

    const std::optional<double> own = estimate_front(capsules.view(), nullptr, 12, 1.0, folders);
    ViewRenderer with_z(std::nullopt, SAMPLE_RATE, RENDER_BEAM, std::nullopt, folders);
    // Without a Z calibration, switching use_z would change nothing and the comparisons below
    // would lose their meaning.
    ASSERT_TRUE(with_z.has_z_calibration());
    const std::optional<double> through_z = estimate_front(capsules.view(), &with_z, 12, 1.0, folders);
    // Must follow the through_z estimate, since the setting stays on the renderer for later calls.
    with_z.set_use_z(false);
    const std::optional<double> horizontal_only = estimate_front(capsules.view(), &with_z, 12, 1.0, folders);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own, horizontal_only);
    ASSERT_TRUE(through_z.has_value());
    // Halving the left dipole moves 1.3 rad to about atan(tan(1.3) / 2) = 1.06 rad, a shift of
    // roughly 0.24 that clears the 0.1 asked for.
    EXPECT_GT(std::abs(*own - *through_z), 0.1);
    EXPECT_NEAR(*own, 1.3, 1e-2);
}

}  // namespace
}  // namespace tarkel::ambisonics
