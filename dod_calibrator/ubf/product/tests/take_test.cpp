/*
 * Tests the way from a take's folder to aligned samples: finding the three files by name, parsing
 * the label rows, choosing the standard spans among them, and measuring a channel's lag against
 * the reference. load_take joins these steps and cuts the result, and is run on folders that
 * TakeMaker writes. The other inputs are temporary files, seeded noise and short hand-written
 * tables, so expected lags and samples can be worked out in the tests. Fixture files give the
 * expected values for the label corpus and for the correlation of three mixed channels.
 */
#include "dod_calibrator/ubf/product/take.h"

#include "audio/sound_file.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

namespace tarkel::ubf::take {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::message_of;

const fs::path FIXTURES = fs::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/product/tests/fixtures";

// A WAV file of `channels` channels and a few frames.
void wav(const fs::path& path, std::size_t channels) {
    // Four frames are enough, since the finder compares channel counts and not sound.
    const std::vector<float> samples(4 * channels, 0.25f);
    audio::write_pcm16_wav(path, signal::AudioView::matrix(samples.data(), 4, channels), 16000);
}

TEST(TakeFiles, FoundByTheirOwnRules) {
    // An absent name in dut, reference or labels means that the finder must leave that path unset.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::size_t>> wavs;  // channels 0: a text file named like a WAV file
        std::vector<std::string> others;
        std::optional<std::string> dut, reference, labels;
    };
    // A device recording named *_dut.wav comes first, then the remaining WAV file with the most
    // channels. Among equals the first name wins, so b.wav beats c.wav with four channels each.
    // The lower-case "_synced" rules a file out as the device recording, even t_synced_dut.wav,
    // but not as the reference. Case is folded for the dut and reference parts of a name, while
    // the ending .wav and the labels pattern must match as written.
    const std::vector<Case> cases = {
        {"the three named files",
         {{"t_dut.wav", 0}, {"t_reference.wav", 0}},
         {"t_labels.txt"},
         "t_dut.wav",
         "t_reference.wav",
         "t_labels.txt"},
        {"named device recordings are taken unopened",
         {{"b_dut.wav", 0}, {"a_dut.wav", 0}, {"r_reference.wav", 0}},
         {},
         "a_dut.wav",
         "r_reference.wav",
         std::nullopt},
        {"the stem's case is folded",
         {{"T_DUT.wav", 0}, {"x_REFERENCE_take.wav", 0}},
         {"z_labels.txt", "a_labels.txt"},
         "T_DUT.wav",
         "x_REFERENCE_take.wav",
         "a_labels.txt"},
        {"_synced is excluded as written",
         {{"t_synced_dut.wav", 1}, {"t_SYNCED.wav", 1}, {"t_reference.wav", 1}},
         {},
         "t_SYNCED.wav",
         "t_reference.wav",
         std::nullopt},
        {"no device recording beside a synced copy",
         {{"t_reference.wav", 1}, {"t_synced.wav", 1}},
         {},
         std::nullopt,
         "t_reference.wav",
         std::nullopt},
        {"the most channels",
         {{"a.wav", 2}, {"b.wav", 4}, {"c.wav", 4}, {"ref_reference.wav", 1}},
         {},
         "b.wav",
         "ref_reference.wav",
         std::nullopt},
        {"a single candidate is taken unopened",
         {{"only.wav", 0}, {"t_reference.wav", 0}},
         {},
         "only.wav",
         "t_reference.wav",
         std::nullopt},
        {"two references: the first, the other a candidate",
         {{"b_reference.wav", 0}, {"a_reference.wav", 0}},
         {},
         "b_reference.wav",
         "a_reference.wav",
         std::nullopt},
        {"a synced reference is still the reference",
         {{"x_reference_synced.wav", 0}},
         {},
         std::nullopt,
         "x_reference_synced.wav",
         std::nullopt},
        {"case of the patterns", {{"t_dut.WAV", 0}}, {"t_LABELS.txt"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarkel::testing::TempDir temp;
        for (const auto& [name, channels] : c.wavs) {
            // A count of 0 writes text under a WAV name. Opening it as sound would fail, so a case
            // that passes with such files also shows that the finder went by the names alone.
            if (channels == 0)
                (void)temp.write(name, "not a sound file");
            else
                wav(temp / name, channels);
        }
        for (const std::string& name : c.others) (void)temp.write(name, "");
        const TakeFiles files = find_take_files(temp.path());
        // Turns an expected name into a full path in this case's folder and keeps an absent name
        // absent.
        const auto in = [&](const std::optional<std::string>& name) {
            return name ? std::optional<fs::path>(temp / *name) : std::nullopt;
        };
        EXPECT_EQ(files.dut, in(c.dut));
        EXPECT_EQ(files.reference, in(c.reference));
        EXPECT_EQ(files.labels, in(c.labels));
    }
    // The channel-count fallback fails with the sound-file library's error for a candidate it
    // cannot open.
    const tarkel::testing::TempDir temp;
    // Two candidates without a device name force a comparison of channel counts, so both files
    // have to be opened. With a single candidate the bad file would go unnoticed.
    wav(temp / "a.wav", 2);
    (void)temp.write("b.wav", "not a sound file");
    EXPECT_THROW((void)find_take_files(temp.path()), audio::SoundFileError);

    // A folder that does not exist gives three unset paths and no exception. load_take then
    // reports the missing reference.
    const TakeFiles missing = find_take_files("/no/such/take");
    EXPECT_FALSE(missing.dut || missing.reference || missing.labels);
}

bool same_row(const LabelRow& a, const LabelRow& b) {
    // NaN does not equal itself, so two NaN times have to be accepted explicitly; a plain == would
    // fail each row whose time was read as NaN.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.start, b.start) && same(a.end, b.end) && a.name == b.name;
}

// Python's reading of the corpus (make_label_fixtures.py): every line end of splitlines, a
// byte-order mark, no-break spaces, signs, exponents, underscores, digits of another script,
// non-finite values, empty fields, a tab in a name and bad UTF-8 in a name and in a number.
TEST(TakeLabels, ReadAsPythonReadsThem) {
    std::vector<LabelRow> want;
    std::istringstream expected(foundation::read_file(FIXTURES / "labels_expected.txt"));
    for (std::string line; std::getline(expected, line);) {
        const foundation::Value row = foundation::parse_json(line);
        // Each expected line is a JSON array of three texts. The times are texts as well, since
        // JSON has no number for NaN or infinity, and strtod can read those back.
        want.push_back({std::strtod(row.as_array()[0].as_text().c_str(), nullptr),
                        std::strtod(row.as_array()[1].as_text().c_str(), nullptr), row.as_array()[2].as_text()});
    }
    const std::vector<LabelRow> got = _parse_labels(FIXTURES / "labels_corpus.txt");
    // The sizes must agree before the loop, which indexes want by the length of got.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_row(got[i], want[i])) << i << ": " << got[i].start << " " << got[i].end << " " << got[i].name;

    const tarkel::testing::TempDir temp;
    EXPECT_TRUE(_parse_labels(temp.write("empty.txt", "")).empty());
    // Lines of nothing but white space give no row, whatever their line end.
    EXPECT_TRUE(_parse_labels(temp.write("blank.txt", "\n \n\t\r\n")).empty());
    EXPECT_THROW((void)_parse_labels(temp / "missing.txt"), fs::filesystem_error);
    EXPECT_THROW((void)_parse_labels(temp.path()), fs::filesystem_error) << "a folder";
    const fs::path fifo = temp / "fifo_labels.txt";
    // Opening a FIFO for reading normally waits until a writer comes, and here none does. The
    // refusal has to come without that wait, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(message_of<foundation::FileRefusedError>([&] { (void)_parse_labels(fifo); }),
              fifo.string() + ": not a regular file")
        << "a FIFO was waited on for ever";
}

TEST(TakeLabels, StandardSpansByName) {
    const std::string S(STD_LABEL);
    // The start time serves as the row's identity: a case names the row it expects by that number,
    // and the end is one second later.
    const auto row = [](double t, std::string name) { return LabelRow{t, t + 1, std::move(name)}; };
    struct Case {
        std::string name;
        std::vector<LabelRow> rows;
        // key and the start of the row it holds, in record order; empty for none
        std::vector<std::pair<std::string, double>> want;
        // Set where there is no main row and so no record at all. An empty want by itself could
        // not tell that from an empty record.
        bool none = false;
    };
    // The main row decides the naming, and parts are then sought in that naming only: under a
    // standard main row the older "3Q" rows fill nothing, and the other way round. A standard main
    // row wins even if an older one comes first. Of repeated rows the first counts. The standard
    // main row must match its label exactly, while a part row may carry extra text as long as the
    // tag is spelt as expected. One row can fill two parts.
    const std::vector<Case> cases = {
        {"empty", {}, {}, true},
        {"no main row", {row(0, "3Q clean prefix"), row(1, "noise only")}, {}, true},
        {"the standard naming",
         {row(9, S + " noise only"), row(0, S), row(1, S + " clean prefix"), row(2, S + " fade-in")},
         {{"speech", 0}, {"prefix", 1}, {"fadein", 2}, {"noise", 9}}},
        {"the standard main row alone", {row(0, S)}, {{"speech", 0}}},
        {"older part rows under a standard main row",
         {row(0, S), row(1, "3Q clean prefix"), row(2, "3Q fade-in"), row(3, "3Q noise only")},
         {{"speech", 0}}},
        {"the older naming",
         {row(0, "3Q standard (SNR=26dB)"), row(1, "3Q clean prefix"), row(2, "3Q fade-in"), row(3, "3Q noise only"),
          row(4, S + " noise only")},
         {{"speech", 0}, {"prefix", 1}, {"fadein", 2}, {"noise", 3}}},
        {"a standard main row after an older one wins",
         {row(0, "3Q standard"), row(1, "3Q noise only"), row(2, S), row(3, S + "noise only")},
         {{"speech", 2}, {"noise", 3}}},
        {"the first of repeats",
         {row(0, S), row(1, S), row(2, S + " noise only"), row(3, S + " noise only")},
         {{"speech", 0}, {"noise", 2}}},
        {"case, extra text and near tags",
         {row(0, "standard 3quest (snr=26db)"), row(1, S + " extra"), row(2, S + " fade in"), row(3, S + " fadein"),
          row(4, S + " Clean prefix"), row(5, S + " noise-only"), row(6, S)},
         {{"speech", 6}}},
        {"extra text still fills a part",
         {row(0, S), row(1, S + " extra clean prefix")},
         {{"speech", 0}, {"prefix", 1}}},
        {"one row, two parts",
         {row(0, S), row(1, S + ": clean prefix, noise only")},
         {{"speech", 0}, {"prefix", 1}, {"noise", 1}}},
        {"an older main row holding a tag", {row(0, "3Q standard noise only")}, {{"speech", 0}, {"noise", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SpanRows> spans = _standard_spans(c.rows);
        ASSERT_EQ(spans.has_value(), !c.none);
        if (!spans) continue;
        std::vector<std::pair<std::string, double>> got;
        // The order of the record is compared too: speech, prefix, fadein, noise, whatever order
        // the rows came in.
        for (const auto& [key, r] : spans->items()) got.emplace_back(key, r.start);
        EXPECT_EQ(got, c.want);
    }
    // Rows come back whole, their times as read.
    const std::vector<LabelRow> odd = {{5.0, 1.0, S}, {-3.0, NAN, S + " noise only"}};
    // An end before its start and a NaN pass through here unchanged. This step picks rows by name
    // and does not judge their times.
    const SpanRows spans = *_standard_spans(odd);
    EXPECT_TRUE(same_row(*spans.find("noise"), odd[1]));
}

// White noise from the generator make_xcorr_fixture.py uses, so both sides hold the same samples.
std::vector<double> noise(std::uint64_t seed, std::size_t n) {
    std::vector<double> out(n);
    std::uint64_t state = seed;
    for (double& v : out) {
        // The 64-bit product wraps round, which unsigned arithmetic defines, so the sequence is
        // the same everywhere. The top 53 bits fit a double exactly; times 2^-53 they lie in [0,
        // 1), and less 0.5 in [-0.5, 0.5).
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        v = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    }
    return out;
}

// _shift moves samples earlier for a positive lag, so the sign is turned here. A delay of 2 makes
// 1, 2, 3, 4 into 0, 0, 1, 2: the length stays and the tail is lost.
std::vector<double> delayed(const std::vector<double>& x, std::int64_t lag) {
    return _shift<double>(x, -lag, x.size());
}

TEST(TakeAlignment, LagAndCorrelation) {
    const std::vector<double> ref = noise(1, 4000);
    // The window is 0.2 * 16000 = 3200 of the 4000 samples, and lags are searched up to 0.01 *
    // 16000 = 160 either way.
    const auto lag_of = [&](const std::vector<double>& x) { return _xcorr_lag(ref, x, 16000, 0.2, 0.01); };
    const std::vector<double> long_ref = noise(3, 20000);  // 100 samples are then half a percent
    // Both directions are tried, so a lag reported with the wrong sign fails. A window of 2.0 s
    // would be 32000 samples, more than the 20000 there are, and the 100 samples shifted out cost
    // too little to bring the correlation under 0.99.
    for (const std::int64_t lag : {100, -100}) {
        const AlignmentLag got = _xcorr_lag(long_ref, delayed(long_ref, lag), 16000, 2.0, 0.02);
        EXPECT_EQ(got.lag, lag);
        EXPECT_GT(got.correlation, 0.99) << lag;
    }
    const AlignmentLag self = lag_of(ref);
    EXPECT_EQ(self.lag, 0);
    EXPECT_NEAR(self.correlation, 1.0, 1e-12);

    // Silence is judged on the channel alone, against 1e-6 of deviation from its mean.
    EXPECT_EQ(lag_of(std::vector<double>(4000, 0.25)), (AlignmentLag{0, 0.0}));
    // Half the samples lie at +amplitude and half at -amplitude, so the deviation from the mean is
    // the amplitude itself. That lets the limit be tried from both sides: 1e-6 is still searched,
    // 0.99e-6 counts as silence.
    const auto alternating = [](double amplitude) {  // mean exactly 0 over the even window
        std::vector<double> x(4000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? -amplitude : amplitude;
        return x;
    };
    EXPECT_NE(lag_of(alternating(1e-6)), (AlignmentLag{0, 0.0})) << "exactly 1e-6 is no silence";
    EXPECT_EQ(lag_of(alternating(0.99e-6)), (AlignmentLag{0, 0.0}));
    // A single sample is its own mean, so its deviation is zero and it counts as silence too.
    EXPECT_EQ(_xcorr_lag(ref, ref, 16000, 1.0 / 16000, 0.01), (AlignmentLag{0, 0.0})) << "a window of one sample";
    // A silent reference: no energy in the band, so the first lag of the window at 0.0.
    EXPECT_EQ(_xcorr_lag(std::vector<double>(4000, 0.0), ref, 16000, 0.2, 0.01), (AlignmentLag{-160, 0.0}));

    // The signed maximum: an inverted copy is not found at its lag.
    std::vector<double> inverted = delayed(ref, 40);
    for (double& v : inverted) v = -v;
    // At lag 40 the inverted copy correlates strongly but negatively, so the largest signed value
    // lies at some other lag.
    EXPECT_NE(lag_of(inverted).lag, 40);
    // Samples past the window change nothing.
    std::vector<double> later = delayed(ref, 40);
    // Sample 3200 is the first one outside the window, so the constant 7.0 from there on must
    // alter neither the lag nor the correlation.
    for (std::size_t i = 3200; i < later.size(); ++i) later[i] = 7.0;
    EXPECT_EQ(lag_of(later), lag_of(delayed(ref, 40)));

    // The band's edges belong to it: at 9600 Hz and nfft 32 bin 1 is 300 Hz exactly, the only
    // bin of the band below 3400 Hz but the higher ones; a 300 Hz tone correlates.
    std::vector<double> tone(16);
    // One period of 300 Hz takes 9600 / 300 = 32 samples, so these 16 are half of one. With a
    // longest lag of 0.0, lag 0 is the only one compared.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::cos(2 * M_PI * 300.0 * i / 9600.0);
    EXPECT_GT(_xcorr_lag(tone, tone, 9600, 1.0, 0.0).correlation, 0.0);

    EXPECT_EQ(message_of<UbfError>([&] { (void)_xcorr_lag({}, ref, 16000); }),
              "alignment window is empty (no samples in the reference or a device channel)");
    // Half a sample's duration holds no whole sample, which is the same error as an empty
    // reference. One whole sample, above, was still accepted.
    EXPECT_EQ(message_of<UbfError>([&] { (void)_xcorr_lag(ref, ref, 16000, 0.5 / 16000); }),
              "alignment window is empty (no samples in the reference or a device channel)");
}

// A numpy transcription's results on the same seeded signals (make_xcorr_fixture.py).
TEST(TakeAlignment, AgreesWithNumpy) {
    const std::vector<double> ref = noise(1, 4000), other = noise(2, 4000);
    std::map<std::string, std::vector<double>> channels;
    channels["delayed"] = delayed(ref, 37);
    // The second noise pulls the correlation below 1, so the fixture checks its value on imperfect
    // copies and not just the lag.
    for (std::size_t i = 0; i < ref.size(); ++i) channels["delayed"][i] = 0.7 * channels["delayed"][i] + 0.3 * other[i];
    channels["advanced"] = delayed(ref, -59);
    for (std::size_t i = 0; i < ref.size(); ++i) channels["advanced"][i] -= 0.8 * other[i];
    channels["unrelated"] = other;
    std::istringstream fixture(foundation::read_file(FIXTURES / "xcorr_reference.txt"));
    std::size_t cases = 0;
    for (std::string line; std::getline(fixture, line);) {
        if (line.starts_with("#")) continue;
        std::istringstream fields(line);
        std::string name, hex;
        std::int64_t lag = 0;
        // A line holds the channel's name, its lag and the correlation. The last is taken as text
        // and left to strtod, which also reads hexadecimal floating-point numbers.
        fields >> name >> lag >> hex;
        const AlignmentLag got = _xcorr_lag(ref, channels.at(name), 16000, 0.2, 0.01);
        EXPECT_EQ(got.lag, lag) << name;
        EXPECT_NEAR(got.correlation, std::strtod(hex.c_str(), nullptr), 1e-12) << name;
        ++cases;
    }
    // The loop checks nothing if the file has no cases, and this count makes such a run fail.
    EXPECT_EQ(cases, channels.size()) << "every case of the fixture read";
}

TEST(TakeAlignment, Shift) {
    const std::vector<double> x = {1, 2, 3, 4, 5, 6};
    using V = std::vector<double>;
    // Element i of the result is in[i + lag], or zero where that lies outside the input, and n
    // fixes the length. Lag 3 starts at the value 4 and runs out after 6, giving 4, 5, 6, 0; lag
    // -2 puts two zeros first. A lag that pushes the data wholly out of the window gives zeros
    // throughout, and n = 0 gives an empty result.
    const std::vector<std::tuple<V, std::int64_t, std::size_t, V>> cases = {
        {x, 3, 4, {4, 5, 6, 0}},  {x, -2, 4, {0, 0, 1, 2}},     {{1}, -2, 4, {0, 0, 1, 0}},
        {x, 0, 4, {1, 2, 3, 4}},  {{1, 2}, 0, 4, {1, 2, 0, 0}}, {x, 6, 3, {0, 0, 0}},
        {x, -4, 4, {0, 0, 0, 0}}, {x, -9, 4, {0, 0, 0, 0}},     {x, 2, 0, {}},
        {x, -3, 0, {}},
    };
    for (const auto& [in, lag, n, want] : cases) EXPECT_EQ(_shift<double>(in, lag, n), want) << lag << " " << n;
    const std::vector<float> f = {1.5f, 2.5f};
    const std::vector<float> shifted = _shift<float>(f, -1, 3);
    EXPECT_EQ(shifted, (std::vector<float>{0.0f, 1.5f, 2.5f})) << "the element type is kept";
}

// A take at a low rate (the alignment then transforms 2^16 points): a reference of seeded noise,
// device channels that are scaled copies delayed by their lags plus a little other noise.
struct TakeMaker {
    fs::path folder;
    int sr = 1000;
    double seconds = 40.0;
    // One entry per device channel, in samples, positive for a channel that is late. The number of
    // entries is the number of channels.
    std::vector<std::int64_t> lags = {10, 13};
    std::size_t dut_frames = 0;  // 0: as long as the reference
    // Changes the rate given to the device file only; its samples stay the same.
    int dut_sr = 0;              // 0: the reference's
    // The speech runs from 1.5 to 20.0 s, the clean prefix from 2.0 to 5.0 and the noise from 10.0
    // to 20.0. There is no fade-in row, so the speech row sets the start of the cut.
    std::string labels = std::string("1.5\t20.0\t") + std::string(STD_LABEL) + "\n2.0\t5.0\t" + std::string(STD_LABEL) +
                         " clean prefix\n10.0\t20.0\t" + std::string(STD_LABEL) + " noise only\n";
    std::optional<std::pair<std::size_t, std::size_t>> nan_at{};  // (sample, channel) of the device made NaN

    // Made anew from the same seed at each call, so a test can ask for the samples behind the file
    // without reading it.
    std::vector<double> reference() const { return noise(7, static_cast<std::size_t>(seconds * sr)); }

    // Writes the reference, the device recording and the labels under names the finder knows. A
    // test can change one field and call it again to replace the files.
    void write() const {
        fs::create_directories(folder);
        const std::vector<double> ref = reference();
        const std::vector<float> ref32(ref.begin(), ref.end());
        audio::write_float_sound_file(folder / "t_reference.wav", signal::AudioView::vector(ref32), sr);
        const std::size_t frames = dut_frames ? dut_frames : ref.size();
        const std::vector<double> other = noise(8, frames);
        std::vector<float> dut(frames * lags.size());
        for (std::size_t c = 0; c < lags.size(); ++c) {
            // The copy takes the length of the device recording, so it is cut short or filled with
            // zeros as needed, and a late channel begins with zeros.
            const std::vector<double> moved = _shift<double>(ref, -lags[c], frames);
            // The samples are interleaved: sample i of channel c stands at i * lags.size() + c.
            // The small share of other noise leaves the correlation high but short of 1.
            for (std::size_t i = 0; i < frames; ++i)
                dut[i * lags.size() + c] = static_cast<float>(0.8 * moved[i] + 0.05 * other[i]);
        }
        // Placed after the mixing, so exactly one element is NaN: with two channels, sample 300 of
        // channel 1 is element 300 * 2 + 1 = 601.
        if (nan_at) dut[nan_at->first * lags.size() + nan_at->second] = std::numeric_limits<float>::quiet_NaN();
        audio::write_float_sound_file(folder / "t_dut.wav", signal::AudioView::matrix(dut.data(), frames, lags.size()),
                                      dut_sr ? dut_sr : sr);
        (void)std::ofstream(folder / "t_labels.txt", std::ios::binary)
            .write(labels.data(), static_cast<std::streamsize>(labels.size()));
    }
};

// The folder is mended step by step, so that the next refusal shows each time. Where several files
// are missing, the reference is named first, then the device recording, then the labels. After
// them come the spans in the labels, their times, the sample rates and the samples.
TEST(TakeLoad, RefusesAnUnusableFolderBeforeReadingSamples) {
    const tarkel::testing::TempDir temp;
    const fs::path f = temp / "take";
    fs::create_directories(f);
    const auto refusal = [&] { return message_of<UbfError>([&] { (void)load_take(f); }); };
    EXPECT_EQ(refusal(), "no *_reference.wav in " + f.string());
    EXPECT_EQ(message_of<UbfError>([&] { (void)load_take(temp / "missing"); }),
              "no *_reference.wav in " + (temp / "missing").string());
    TakeMaker maker{.folder = f};
    maker.write();
    // With both files moved aside the device recording is the one reported. It goes back first, so
    // that the missing labels show next.
    fs::rename(f / "t_dut.wav", temp / "aside.wav");
    fs::rename(f / "t_labels.txt", temp / "aside.txt");
    EXPECT_EQ(refusal(), "no device recording (*_dut.wav) in " + f.string());
    fs::rename(temp / "aside.wav", f / "t_dut.wav");
    EXPECT_EQ(refusal(), "no *_labels.txt in " + f.string() +
                             ": the calibration needs the clean-prefix and noise-only spans of a standard 3QUEST take");
    (void)temp.write("take/t_labels.txt", std::string("0\t9\t") + std::string(STD_LABEL) + "\n");
    EXPECT_EQ(refusal(), "t_labels.txt has no 'Standard 3Quest (SNR=26dB)' clean-prefix / noise-only rows");
    // Times that once became sample indices through an undefined conversion.
    const std::string S(STD_LABEL);
    // The bad time is the end of the speech row, while both part rows are good, so the main row's
    // times have to be checked as well. The message prints the number and not the text of the
    // file, hence 1e+300 for 1e300.
    for (const auto& [time, text] :
         std::vector<std::pair<std::string, std::string>>{{"nan", "nan"}, {"1e300", "1e+300"}}) {
        (void)temp.write("take/t_labels.txt", "0.0\t" + time + "\t" + S + "\n0.5\t1.5\t" + S +
                                                  " clean prefix\n1.6\t1.9\t" + S + " noise only\n");
        EXPECT_EQ(refusal(),
                  "t_labels.txt: the row '" + S + "' has the time " + text + ", which is no time of a recording");
    }
    fs::rename(temp / "aside.txt", f / "t_labels.txt");
    maker.dut_sr = 1200;
    maker.write();
    EXPECT_EQ(refusal(), "t_dut.wav is 1200 Hz but the reference is 1000 Hz");
    maker.dut_sr = 0;
    maker.nan_at = {{300, 1}};
    maker.write();
    EXPECT_EQ(refusal(), "t_dut.wav: sample 300 of channel 1 is not a finite number");
    const std::vector<std::int64_t> second{1};
    // Choosing channel 1 alone keeps the broken sample in use, so the refusal stays the same.
    EXPECT_EQ(message_of<UbfError>([&] { (void)load_take(f, second); }),
              "t_dut.wav: sample 300 of channel 1 is not a finite number");
    // A broken capsule the calibration leaves out is loaded, without a say in the alignment.
    const std::vector<std::int64_t> first{0};
    const Take without = load_take(f, first);
    // channel_corr has an entry for each recorded channel, chosen or not, so its positions stay
    // those of the file. The channel left out holds 0.0.
    ASSERT_EQ(without.channel_corr.size(), 2u);
    EXPECT_GT(without.channel_corr[0], 0.5);
    EXPECT_EQ(without.channel_corr[1], 0.0);
}

TEST(TakeLoad, AlignsAndCuts) {
    const tarkel::testing::TempDir temp;
    struct Case {
        std::string name;
        TakeMaker maker;
        std::size_t i0, i1;   // the cut
        std::int64_t common;  // the lag every channel moved by
        std::pair<double, double> prefix, noise;
        bool note = false;
    };
    const std::string S(STD_LABEL);
    // The cut starts at the speech row, or at the fade-in row if there is one, and ends one second
    // after the speech or with the reference. 1.5 s and 20.0 + 1.0 s give samples 1500 and 21000
    // at 1000 Hz. Spans count from the cut, so the prefix 2.0 to 5.0 becomes 0.5 to 3.5. The
    // common lag is the median with its fraction dropped: 10 and 13 give 11.5 and so 11, and the
    // negative pair gives -11.
    std::vector<Case> cases = {
        {"lags 10 and 13 give 11; 36 s read",
         TakeMaker{.folder = temp / "a"},
         1500,
         21000,
         11,
         {0.5, 3.5},
         {8.5, 18.5}},
        {"negative lags give -11",
         TakeMaker{.folder = temp / "b", .lags = {-10, -13}},
         1500,
         21000,
         -11,
         {0.5, 3.5},
         {8.5, 18.5}},
        {"a fade-in row moves t0; the speech end and pad end the cut",
         TakeMaker{.folder = temp / "c",
                   .seconds = 50.0,
                   .labels = "1.5\t40.0\t" + S + "\n2.0\t5.0\t" + S + " clean prefix\n1.2\t2.0\t" + S +
                             " fade-in\n10.0\t20.0\t" + S + " noise only\n"},
         1200,
         41000,
         11,
         {0.8, 3.8},
         {8.8, 18.8}},
        {"a reference shorter than the speech ends the cut",
         TakeMaker{
             .folder = temp / "e",
             .seconds = 30.5,
             .labels = "1.5\t40.0\t" + S + "\n2.0\t5.0\t" + S + " clean prefix\n10.0\t20.0\t" + S + " noise only\n"},
         1500,
         30500,
         11,
         {0.5, 3.5},
         {8.5, 18.5}},
        {"a short device recording is zero-filled",
         TakeMaker{.folder = temp / "d", .dut_frames = 15000},
         1500,
         21000,
         11,
         {0.5, 3.5},
         {8.5, 18.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.maker.write();
        const Take take = load_take(c.maker.folder);
        const std::vector<double> ref = c.maker.reference();
        EXPECT_EQ(take.sr, 1000);
        ASSERT_EQ(take.ref.size(), c.i1 - c.i0);
        // The reference file holds 32-bit floats, so the expected sample goes through float as
        // well before it is compared exactly.
        EXPECT_EQ(take.ref.front(), static_cast<double>(static_cast<float>(ref[c.i0])));
        ASSERT_EQ(take.dut.dim(0), c.i1 - c.i0);
        EXPECT_EQ(take.dut.dim(1), 2u);
        // Channel 0 was 0.8 of the reference late by its lag: moved by the common lag, it lines up
        // within the lag's difference.
        const std::int64_t residual = c.maker.lags[0] - c.common;
        const std::size_t probe = 2000;  // well inside the cut and the device recording
        // Row probe of the cut comes from device sample i0 + probe + common, in the first case
        // 1500 + 2000 + 11 = 3511, and the other noise is read there. A negative common lag
        // becomes a huge size_t, but the unsigned sum wraps back to the right index.
        const double other = noise(
            8, c.maker.dut_frames ? c.maker.dut_frames : ref.size())[probe + c.i0 + static_cast<std::size_t>(c.common)];
        // In the first case channel 0 is 10 samples late and was moved by 11, so residual is -1
        // and device sample 3511 holds reference sample 3501, one past 3500.
        EXPECT_NEAR(take.dut(probe, 0), 0.8 * ref[c.i0 + probe - residual] + 0.05 * other, 1e-6);
        EXPECT_EQ(take.spans.find("prefix")->first, c.prefix.first);
        EXPECT_NEAR(take.spans.find("noise")->second, c.noise.second, 1e-12);
        EXPECT_EQ(take.notes.empty(), !c.note);
        EXPECT_EQ(take.channel_corr.size(), 2u);
        if (c.maker.dut_frames) {
            // Row 15000 - 1500 + 100 = 13600 comes from device sample 15111, past the 15000
            // recorded, so it has to be a filled-in zero.
            EXPECT_EQ(take.dut(c.maker.dut_frames - c.i0 + 100, 1), 0.0);
        }
    }

    // Nothing correlates well enough: loaded, with the note, at the median of all lags.
    const Take noted = load_take(temp / "a", {}, 1.0, 1.5);
    EXPECT_EQ(noted.notes, std::vector<std::string>{"no channel correlates with the reference; alignment unreliable"});

    // The name as written: "a/b/" is "b", "." has none.
    TakeMaker nested{.folder = temp / "x" / "b"};
    nested.write();
    // For a path that ends in a slash, the filename() of fs::path is empty, so the name has to
    // come from the part before the slash.
    EXPECT_EQ(load_take((temp / "x").string() + "/b/").name, "b");
    // The working directory belongs to the whole process, so it is put back before temp is removed
    // and other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(temp / "x" / "b");
    EXPECT_EQ(load_take(".").name, "");
    fs::current_path(before);
}

}  // namespace
}  // namespace tarkel::ubf::take
