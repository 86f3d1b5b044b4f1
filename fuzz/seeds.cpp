// The seed inputs of the fuzz targets, made here rather than kept as files: a valid input of each
// format (written by the program's own writers where it has one), near misses of it, and the
// inputs of faults found before, so that the replay in every build holds those faults fixed. A
// found input that no writer of ours makes (an object file mangled by the fuzzer) is kept as it
// was found, in seeds/<target>/.
#include "audio/sound_file.h"
#include "audio/tests/flac_claims.h"
#include "audio/tests/hostile_waves.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_writer.h"
#include "doa/avi_writer.h"
#include "doa/doa_calibration.h"
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/product/dod.h"
#include "foundation/file_io.h"
#include "foundation/npz.h"
#include "foundation/tests/archive_writer.h"
#include "fuzz/harness.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <filesystem>
#include <string>

namespace tarkel::fuzz {
namespace {

using Seed = std::vector<std::uint8_t>;

Seed bytes(std::string_view text) { return Seed(text.begin(), text.end()); }

Seed from_hex(std::string_view hex) {
    Seed out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

void put(Seed& out, std::size_t at, std::uint64_t value, int width) {
    if (out.size() < at + static_cast<std::size_t>(width)) out.resize(at + static_cast<std::size_t>(width));
    for (int b = 0; b < width; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
}

void put_text(Seed& out, std::size_t at, std::string_view text) {
    if (out.size() < at + text.size() + 1) out.resize(at + text.size() + 1);
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The bytes a file writer leaves at a scratch path of this process, named with `extension`.
template <class Write>
Seed written_file(Write&& write, std::string_view extension = ".npz") {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tarkel_fuzz_seed_" + std::to_string(::getpid()) + std::string(extension));
    write(path);
    const std::string text = foundation::read_file(path);
    std::filesystem::remove(path);
    return Seed(text.begin(), text.end());
}

// Beam weights of three bins for channels 0 and 2.
ubf::CalFile small_calibration() {
    ubf::CalFile cal;
    cal.w = ubf::NdArray<ubf::cd>(ubf::Shape{3, 2}, {{1, 0}, {0.5, -0.5}, {0, 1}, {2, 0}, {0.25, 0}, {-1, 1}});
    cal.channels = {0, 2};
    cal.nfft = 4;
    cal.hop = 2;
    return cal;
}

// A small calibration file with weights, a noise floor and metadata.
Seed calfile_seed() {
    ubf::CalFile cal = small_calibration();
    cal.nb = ubf::NdArray<double>::vector({1.0, 0.5, 0.25});
    cal.gain_db = 3.0;
    cal.meta.set("device", "seed");
    return written_file(
        [&](const std::filesystem::path& path) { (void)cal.save(path, [] { return std::time_t{0}; }); });
}

// A DOD1 file as the enhancer writes it: weights, an EQ of odd length (so fill bytes follow it)
// and gate thresholds.
Seed dod1_calfile_seed() {
    ubf::CalFile cal = small_calibration();
    cal.eq = ubf::NdArray<double>::vector({1.0, 0.5, 0.25});
    cal.gate_thr = ubf::NdArray<double>::vector({-40.0, -42.0, -45.0, -50.0});
    cal.meta.set("preset", "stream_live");
    const std::string bytes = ubf::dod::to_bytes(cal, "seed", std::nullopt, [] { return std::time_t{0}; });
    return Seed(bytes.begin(), bytes.end());
}

// An archive of a complex, a two-axis real, an integer and a zero-axis text member.
Seed npz_seed() {
    const std::vector<std::complex<float>> c = {{1, 2}, {3, 4}};
    const std::vector<double> r = {0.5, -1.5, 2.0, 8.0};
    const std::vector<std::int64_t> i = {7};
    const std::vector<std::string> t = {"caf\xc3\xa9"};
    const std::vector<std::pair<std::string, foundation::NpyArray>> members = {
        {"c", foundation::NpyArray::from_c8({2}, c)},
        {"r", foundation::NpyArray::from_f8({2, 2}, r)},
        {"i", foundation::NpyArray::from_i8({1}, i)},
        {"t", foundation::NpyArray::from_texts({}, t)}};
    return written_file([&](const std::filesystem::path& path) { foundation::write_npz(path, members); });
}

// An archive of one NPY member of a billion texts of width 0 and no payload: reading it once
// reserved a billion texts (the calibration file's "meta" exhausted memory this way).
Seed zero_width_texts_seed(const std::string& member, std::string_view descr) {
    return bytes(testing::archive_bytes(true, {{member + ".npy", testing::npy_file(descr, "(1000000000,)")}}));
}

// An archive of one member of 2^26 texts of a byte, 64 MiB deflated to 65 KB: a calibration whose
// "meta" had this shape once took 2.1 GB before its single text was found missing.
Seed many_texts_seed(const std::string& member) {
    return bytes(testing::archive_bytes(
        true, {{member + ".npy", testing::npy_file("|S1", "(67108864,)", std::string(std::size_t{1} << 26, '\0'))}}));
}

// An archive of one member whose entry and header declare 2 MiB of reals while its stream
// inflates to 3 MiB: the reader stops at the declared size.
Seed understated_member_seed() {
    const std::string declared = testing::npy_file("<f8", "(262144,)", std::string(std::size_t{2} << 20, '\0'));
    const std::string stored = testing::npy_file("<f8", "(262144,)", std::string(std::size_t{3} << 20, '\0'));
    return bytes(testing::with_declared_size(testing::archive_bytes(true, {{"m.npy", stored}}),
                                             static_cast<std::uint32_t>(declared.size())));
}

// An archive of one member more than any archive may hold, its end record claiming one: the
// reader refuses it from the records of its directory, which the archive reader would take in
// whole before handing out a member (a million once took seconds).
Seed many_members_seed() {
    return bytes(testing::with_stated_members(
        testing::archive_bytes(true, testing::empty_members(foundation::MAX_MEMBERS + 1)), 1));
}

// The same members where the archive reader finds them though the end records' sizes point
// elsewhere: behind a 64-bit end record whose directory size is 0, and after 1,000 bytes of other
// data with the end record's directory size raised by 500.
std::vector<Seed> misplaced_directory_seeds() {
    const std::string past = testing::archive_bytes(true, testing::empty_members(foundation::MAX_MEMBERS + 1));
    return {bytes(testing::with_end64_directory_size(testing::with_end64(past), 0)),
            bytes(std::string(1000, '\0') + testing::with_directory_size(past, testing::directory_size(past) + 500))};
}

// Three frames of two channels of float samples in the container `extension` names (".wav",
// ".rf64", ".w64"), as the program writes its recordings.
Seed float_recording(std::string_view extension) {
    const std::vector<float> samples{0.5f, -0.25f, 1.0f, 0.0f, -1.0f, 0.125f};
    return written_file(
        [&](const std::filesystem::path& path) {
            audio::write_float_sound_file(path, signal::AudioView::matrix(samples.data(), 3, 2), 48000);
        },
        extension);
}

// The recordings the mapping takes, a WAV cut inside its data, and a Wave64 file whose chunk
// before the data declares 2^64 - 1 bytes (its step once wrapped to nothing, and the walk never
// ended).
std::vector<Seed> mapped_sound_file_seeds() {
    const Seed wave = float_recording(".wav");
    Seed cut = wave;
    cut.resize(cut.size() - 6);
    const Seed wave64 = float_recording(".w64");
    Seed endless(wave64.begin(), wave64.begin() + 40);
    put_text(endless, 40, "junk");
    endless.resize(44);
    endless.insert(endless.end(), wave64.begin() + 28, wave64.begin() + 40);  // the chunk GUID's tail
    endless.insert(endless.end(), 8, 0xFF);
    endless.insert(endless.end(), 64, 0);
    return {wave, float_recording(".rf64"), wave64, cut, endless};
}

// `frames` frames of two 16-bit channels sweeping the whole scale, full scale both ways among
// them, in the container `extension` names (".wav", ".rf64", ".w64").
Seed pcm16_recording(std::string_view extension, std::size_t frames = 4) {
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 == 0 ? 1.0f - 2.0f * static_cast<float>(i) / static_cast<float>(samples.size() - 1)
                                : static_cast<float>(i) / 65536.0f;
    return written_file(
        [&](const std::filesystem::path& path) {
            audio::write_pcm16_sound_file(path, signal::AudioView::matrix(samples.data(), frames, 2), 48000);
        },
        extension);
}

// The recordings the reader takes in blocks of its own, each container with 16-bit and float
// samples, a 16-bit WAV cut inside its data, one long enough that its middle frames are read in
// blocks unchecked by the library's first and last frames, and the Wave64 file whose walk once
// never ended; then the claims a reader weighs against what a file holds: a FLAC whose STREAMINFO
// calls its length unknown, claims ten times it or 2^36 - 1 frames, a Wave64 file with a chunk
// after its audio (which the library reads on as samples), and a WAV whose data chunk claims no
// samples ahead of its audio; last the files on which the library's open never returned.
std::vector<Seed> sound_file_read_seeds() {
    std::vector<Seed> seeds = mapped_sound_file_seeds();
    for (const std::string_view extension : {".wav", ".rf64", ".w64"}) seeds.push_back(pcm16_recording(extension));
    Seed cut = pcm16_recording(".wav");
    cut.resize(cut.size() - 3);
    seeds.push_back(cut);
    seeds.push_back(pcm16_recording(".wav", 300));

    const Seed flac = pcm16_recording(".flac", 300);
    for (const std::uint64_t stated : {std::uint64_t{0}, std::uint64_t{3000}, (std::uint64_t{1} << 36) - 1}) {
        const std::string claimed = testing::with_stated_frames(std::string(flac.begin(), flac.end()), stated);
        seeds.push_back(bytes(claimed));
    }
    Seed trailing = pcm16_recording(".w64", 30);
    const Seed junk_head(trailing.begin() + 40, trailing.begin() + 56);  // a chunk GUID: its tail is every chunk's
    const std::size_t junk_at = trailing.size();
    trailing.insert(trailing.end(), junk_head.begin(), junk_head.end());
    put_text(trailing, junk_at, "junk");
    trailing.resize(junk_at + 16);
    put(trailing, junk_at + 16, 24 + 64, 8);
    trailing.insert(trailing.end(), 64, 0x7F);
    put(trailing, 16, trailing.size(), 8);
    seeds.push_back(trailing);
    Seed unclaimed = pcm16_recording(".wav", 30);
    const auto data = std::search(unclaimed.begin(), unclaimed.end(), std::begin("data"), std::end("data") - 1);
    put(unclaimed, static_cast<std::size_t>(data - unclaimed.begin()) + 4, 0, 4);
    seeds.push_back(unclaimed);
    // The inputs on which the library's open never returned, a RIFF and an RF64 file whose LIST
    // chunk holds a sub-chunk of nearly 4 GiB, and the same LIST after the data.
    seeds.push_back(bytes(testing::circle_wav(0xFFFFFFF7)));
    seeds.push_back(bytes(testing::circle_wav(0xFFFFFFF8, true)));
    seeds.push_back(bytes(testing::circle_wav(0xFFFFFFF4, false, true)));
    return seeds;
}

// A FLAC stream of several frames as the program's writer makes it, and the edges of how one ends:
// an ID3v1 tag, zeros, a second stream joined on and a last frame cut short (its length stated and
// unknown) after it; STREAMINFO stating fewer frames than it holds (half, one), more, and none; a
// stream behind an ID3v2 tag; and a stream of one short frame.
std::vector<Seed> flac_read_seeds() {
    const Seed flac = pcm16_recording(".flac", 9000);
    const std::string whole(flac.begin(), flac.end());
    const std::string id3v1 = "TAG" + std::string(124, '\0') + "\x0c";
    const std::string cut = whole.substr(0, whole.size() - 20);
    const std::string id3v2 = std::string("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0');
    std::vector<Seed> seeds{flac,
                            bytes(whole + id3v1),
                            bytes(whole + std::string(4096, '\0')),
                            bytes(whole + whole),
                            bytes(cut),
                            bytes(testing::with_stated_frames(cut, 0)),
                            bytes(id3v2 + whole),
                            pcm16_recording(".flac", 3)};
    for (const std::uint64_t stated : {std::uint64_t{4500}, std::uint64_t{1}, std::uint64_t{90000}, std::uint64_t{0}})
        seeds.push_back(bytes(testing::with_stated_frames(whole, stated)));
    return seeds;
}

constexpr std::string_view ACCESSOR = "vmblock_seed_get_abi_interface";

/// An ELF64 object with section headers (null, .dynsym, .dynstr) and one global function symbol.
Seed elf_object() {
    Seed out(64, 0);
    put(out, 0, 0x464c457f, 4);  // 0x7f, then "ELF"
    out[4] = 2;                  // 64-bit
    out[5] = 1;                  // little-endian
    put(out, 40, 64, 8);         // section headers right after the file header
    put(out, 58, 64, 2);         // their size
    put(out, 60, 3, 2);          // their number
    constexpr std::size_t symbols = 256, strings = 320;
    const std::size_t dynsym = 64 + 64, dynstr = 64 + 128;
    put(out, dynsym + 4, 11, 4);        // SHT_DYNSYM
    put(out, dynsym + 24, symbols, 8);  // offset
    put(out, dynsym + 32, 48, 8);       // two entries
    put(out, dynsym + 40, 2, 4);        // its strings are section 2
    put(out, dynsym + 56, 24, 8);       // entry size
    put(out, dynstr + 4, 3, 4);         // SHT_STRTAB
    put(out, dynstr + 24, strings, 8);
    put(out, symbols + 24, 1, 4);         // entry 1: name at 1
    put(out, symbols + 24 + 4, 0x12, 1);  // global function
    put(out, symbols + 24 + 6, 1, 2);     // defined in section 1
    put_text(out, strings + 1, ACCESSOR);
    return out;
}

/// A PE32+ image with one section holding an export directory that names one function.
Seed pe_image() {
    Seed out(0x300, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put(out, 60, 64, 4);            // the PE header's offset
    put(out, 64, 0x00004550, 4);    // "PE\0\0"
    put(out, 64 + 6, 1, 2);         // one section
    put(out, 64 + 20, 240, 2);      // optional header size
    put(out, 88, 0x20B, 2);         // PE32+
    put(out, 88 + 112, 0x1000, 4);  // the export directory's RVA
    const std::size_t section = 88 + 240;
    put(out, section + 8, 0x1000, 4);   // virtual size
    put(out, section + 12, 0x1000, 4);  // virtual address
    put(out, section + 20, 0x200, 4);   // raw data offset
    put(out, 0x200 + 24, 1, 4);         // one name
    put(out, 0x200 + 32, 0x1040, 4);    // the name table
    put(out, 0x240, 0x1050, 4);
    put_text(out, 0x250, ACCESSOR);
    return out;
}

/// A .dod text of the smallest calibration, from the program's own writer.
std::string dod_text() {
    calibration::Calibration cal;
    cal.name = "seed";
    cal.channels = {0, 1};
    cal.block_size = 32;
    cal.sample_rate = 16000;
    cal.w = calibration::FloatArray({33, 2, 2}, std::vector<float>(132, 0.25f));
    cal.d = calibration::FloatArray({33, 2, 2}, std::vector<float>(132, 0.5f));
    cal.nb = calibration::FloatArray(std::vector<float>(33, 1.0f));
    return calibration::to_c(cal);
}

// One object of 20,000 keys, the first 5,000 given again at its end: a reader quadratic in an
// object's keys once took seconds over objects of this width.
Seed wide_object_seed() {
    std::string text = "{";
    for (int i = 0; i < 25'000; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i % 20'000) + "\":" + std::to_string(i);
    return bytes(text + "}");
}

/// The old binary container: "DOD1", the header length, the padded JSON header, the data, CRC-32.
Seed dod1_container(std::string header, const std::vector<float>& data) {
    header.append((8 - header.size() % 8) % 8, ' ');
    Seed out = bytes("DOD1");
    put(out, 4, header.size(), 4);
    out.insert(out.end(), header.begin(), header.end());
    for (float f : data) put(out, out.size(), std::bit_cast<std::uint32_t>(f), 4);
    put(out, out.size(), crc32(0, out.data(), static_cast<uInt>(out.size())), 4);
    return out;
}

/// A take video of three 16 x 16 frames at 30 fps with a mono 16-bit sound track, as the AVI
/// writer lays it out; its frames hold a stand-in JPEG, since the walk never decodes one.
Seed take_video() {
    return written_file(
        [](const std::filesystem::path& path) {
            const doa::AviOptions options{
                .audio_channels = 1, .audio_rate = 16000, .encoder = [](const doa::BgrFrame&, int) {
                    return std::optional<std::string>("\xff\xd8\xff\xd9");
                }};
            doa::AviWriter writer(path, {16, 16}, 30.0, options);
            const std::vector<std::uint8_t> pixels(16 * 16 * 3, 0x80);
            const std::vector<float> samples(533, 0.25f);
            for (int frame = 0; frame < 3; ++frame)
                writer.add_frame({{16, 16}, pixels.data(), 16 * 3}, doa::AudioSlice{samples, 1});
            writer.close();
        },
        ".avi");
}

// A camera calibration file as the calibration tool writes it, for a camera of `mtx` and `dist`
// measured at `size`.
Seed camera_calibration_file(const doa::Matrix3& mtx, const doa::Distortion& dist, doa::FrameSize size) {
    return written_file(
        [&](const std::filesystem::path& path) {
            doa::store_calibration(path, {.mtx = mtx, .dist = dist, .rms = 0.21, .n_views = 18, .image_size = size});
        },
        ".json");
}

// A usable camera first; then the cameras the check refuses wherever a calibration is loaded: the
// file an earlier tool wrote for a board held still, a NaN, a term of 1e308, fx 0, the centre off
// the picture; a legacy XML file, a matrix of another shape, a size of zero, and a matrix declaring
// billions of columns for its nine values, which the vision library once reserved 48 GiB for.
std::vector<Seed> camera_calibration_seeds() {
    const auto matrix = [](double fx, double fy, double cx, double cy) {
        return doa::Matrix3{{{fx, 0.0, cx}, {0.0, fy, cy}, {0.0, 0.0, 1.0}}};
    };
    return {camera_calibration_file(matrix(520, 517, 326, 233), {-0.03, 0.01, 0.0, 0.0}, {640, 480}),
            camera_calibration_file(matrix(-106982, -44889, 954, 540), {108.0, 0.0, 0.0, 0.0}, {1920, 1080}),
            camera_calibration_file(matrix(NAN, 517, 326, 233), {}, {640, 480}),
            camera_calibration_file(matrix(520, 517, 326, 233), {1e308, 0.0, 0.0, 0.0}, {640, 480}),
            camera_calibration_file(matrix(0, 517, 326, 233), {}, {640, 480}),
            camera_calibration_file(matrix(520, 517, 700, 233), {}, {640, 480}),
            bytes("<?xml version=\"1.0\"?>\n<opencv_storage>\n<mtx type_id=\"opencv-matrix\"><rows>3</rows>"
                  "<cols>3</cols><dt>d</dt><data>300. 0. 320. 0. 300. 240. 0. 0. 1.</data></mtx>\n"
                  "<dist type_id=\"opencv-matrix\"><rows>4</rows><cols>1</cols><dt>d</dt><data>0. 0. 0. 0.</data>"
                  "</dist>\n<rms>0.5</rms>\n</opencv_storage>\n"),
            bytes(R"({"mtx": {"type_id": "opencv-matrix", "rows": 2, "cols": 3, "dt": "d",)"
                  R"( "data": [300.0, 0.0, 320.0, 0.0, 300.0, 240.0]},)"
                  R"( "dist": {"type_id": "opencv-matrix", "rows": 4, "cols": 1, "dt": "d",)"
                  R"( "data": [0.0, 0.0, 0.0, 0.0]}})"),
            bytes(R"({"mtx": {"type_id": "opencv-matrix", "rows": 3, "cols": 3, "dt": "d",)"
                  R"( "data": [300.0, 0.0, 0.0, 0.0, 300.0, 0.0, 0.0, 0.0, 1.0]},)"
                  R"( "dist": {"type_id": "opencv-matrix", "rows": 1, "cols": 4, "dt": "d", "data": [0, 0, 0, 0]},)"
                  R"( "image_width": 0, "image_height": 1e308})"),
            bytes(R"({"mtx": {"type_id": "opencv-matrix", "rows": 3, "cols": 2147483647, "dt": "d",)"
                  R"( "data": [300.0, 0.0, 320.0, 0.0, 300.0, 240.0, 0.0, 0.0, 1.0]}})")};
}

std::vector<Seed> avi_walk_seeds() {
    Seed cut = take_video();
    cut.resize(cut.size() - 20);  // the idx1 index runs past the end of the file
    Seed overstated = take_video();
    put(overstated, 4, 0x7ffffff0, 4);  // a RIFF size far past the file
    return {take_video(), cut, overstated};
}

std::vector<Seed> take_sidecar_seeds() {
    const std::string good = R"({"version": 1, "video": "take.avi", "wav": "take.wav", "sample_rate": 48000,)"
                             R"( "audio_t0": 12.5, "frame_size": [16, 16], "frame_times": [12.5, 12.533, 12.567],)"
                             R"( "kit": "Caf\u00e9", "doa_group": "Wadrel", "frame_convention": "unflipped"})";
    std::string many_times = R"({"version": 1, "video": "take.avi", "sample_rate": 48000, "audio_t0": 0,)"
                             R"( "frame_size": [16, 16], "frame_times": [)";
    for (int i = 0; i < 2000; ++i) many_times += (i > 0 ? ", " : "") + std::to_string(i * 0.001);
    many_times += "]}";
    // The times of the three frames as the checks read them: a step back, two at one tick, two
    // inside a microsecond, and one time too few.
    const auto timed = [](const std::string& times) {
        return bytes(R"({"version": 1, "video": "take.avi", "sample_rate": 48000, "audio_t0": 0,)"
                     R"( "frame_size": [16, 16], "frame_times": [)" +
                     times + "]}");
    };
    return {bytes(good),
            bytes(good.substr(0, good.size() / 2)),
            bytes(R"({"version": 1, "video": "../take.avi", "doa_input_gain": "loud", "frame_times": [1, "1.5"]})"),
            bytes(many_times),
            timed("0.0, 0.067, 0.033"),
            timed("0.0, 0.033, 0.033"),
            timed("0.0, 0.0000001, 0.067"),
            timed("0.0, 0.033")};
}

/// A RIFF chunk: its identifier, its size and the payload, with the pad byte after an odd size
/// unless `padded` is false.
std::string riff_chunk(std::string_view id, std::string_view payload, bool padded = true) {
    Seed size;
    put(size, 0, payload.size(), 4);
    std::string out = std::string(id) + std::string(size.begin(), size.end()) + std::string(payload);
    if (padded && payload.size() % 2 == 1) out += '\0';
    return out;
}

/// `count` chunks of no payload, back to back.
std::string empty_chunks(std::size_t count) {
    std::string chunks;
    for (std::size_t i = 0; i < count; ++i) chunks += riff_chunk("junk", "");
    return chunks;
}

/// A WAV file of two samples whose iXML chunk holds `document`, after the chunks in `before`.
Seed wav_with_ixml(std::string_view document, const std::string& before = {}) {
    using namespace std::string_literals;
    const std::string format = riff_chunk("fmt ", "\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00"s);
    const std::string body = "WAVE" + format + before + riff_chunk("iXML", document) + riff_chunk("data", "\0\0\0\0"s);
    return bytes(riff_chunk("RIFF", body));
}

std::string ixml_tracks(std::string_view tracks) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><TRACK_LIST>" + std::string(tracks) +
           "</TRACK_LIST></BWFXML>";
}

std::string ixml_track(std::string_view index_tag, std::string_view index, std::string_view name) {
    return "<TRACK><" + std::string(index_tag) + ">" + std::string(index) + "</" + std::string(index_tag) + "><NAME>" +
           std::string(name) + "</NAME></TRACK>";
}

std::vector<Seed> channel_name_seeds() {
    using namespace std::string_literals;
    const std::string named = ixml_tracks(ixml_track("INTERLEAVE_INDEX", "1", "Front Left") +
                                          ixml_track("INTERLEAVE_INDEX", "2", " Front Right ") +
                                          ixml_track("CHANNEL_INDEX", "4", "Caf\xc3\xa9 &amp; &lt;co&gt;"));
    Seed cut = wav_with_ixml(named);
    cut.resize(cut.size() - 40);  // the document runs past the end of the file
    return {
        wav_with_ixml(named),
        cut,
        // A chunk of odd size without its pad byte in front of the document.
        wav_with_ixml(named, riff_chunk("LIST", "odd", false)),
        // Positions at and past the edges, a name that is not UTF-8, one of white space alone.
        wav_with_ixml(ixml_tracks(
            ixml_track("INTERLEAVE_INDEX", "0", "zero") + ixml_track("INTERLEAVE_INDEX", "-3", "minus") +
            ixml_track("INTERLEAVE_INDEX", "65535", "last") + ixml_track("INTERLEAVE_INDEX", "65536", "past") +
            ixml_track("CHANNEL_INDEX", "2", "\xff\xfe") + ixml_track("CHANNEL_INDEX", "3", "\xe2\x80\x83"))),
        // Entities, internal and external, and a namespace.
        wav_with_ixml("<!DOCTYPE BWFXML [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
                      "<!ENTITY x SYSTEM \"file:///etc/passwd\">]><BWFXML xmlns:n=\"urn:x\"><TRACK_LIST>" +
                      ixml_track("INTERLEAVE_INDEX", "1", "&b;") + ixml_track("INTERLEAVE_INDEX", "2", "&x;") +
                      "<n:TRACK><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>n</NAME></n:TRACK></TRACK_LIST></BWFXML>"),
        bytes("fLaC\0\0\0\x22"s),
        // The document behind a thousand empty chunks, each walked over.
        wav_with_ixml(named, empty_chunks(1000)),
    };
}

// (module (import "wasi_snapshot_preview1" "fd_write" ...) (memory 1) (table 2 funcref) with the
// exports add, grow (table.grow), loop (forever), calloc, free and an accessor that writes the magic).
constexpr std::string_view SMALL_MODULE =
    "0061736d01000000011b0560047f7f7f7f017f60027f7f017f60017f017f60000060017f0002230116776173695f736e617073686f"
    "745f70726576696577310866645f777269746500000307060102030104040404017000020503010001076b08066d656d6f727902"
    "00195f5f696e6469726563745f66756e6374696f6e5f7461626c6501000361646400010467726f770002046c6f6f700003066361"
    "6c6c6f630004046672656500051e766d626c6f636b5f736565645f6765745f6162695f696e7465726661636500060907010041010b"
    "01010a32060700200020016a0b0900d0702000fc0f000b070003400c000b0b05004180080b02000b0d00200041c0d7cab47b3602000b"
    "0b0a010041100b0473656564";
// Modules a fuzzer found: the compiler's reader asserted on the first; the back ends disagreed on
// the second and third.
constexpr std::string_view FOUND_MODULES[] = {
    "0061736d010000000609017f0141419b84040b090c010041010b14800103002141",
    "0061736d010000000105016000017f03020100070501016600000a0c010a00027f037f41120c010b",
    "0061736d0100000001060160017d017d030201000a0d010b00430000843f0b0095910b",
    // table.grow without limit, asked for 15 GB of table
    "0061736d0100000001060160017f017f030201000404016f00000708010467726f7700000a0b010900d06f2000fc0f000b",
};
// Vector code, which both back ends run: a function of v128 loads, stores, lanes and arithmetic
// (its last load past the memory's end for most addresses), and a shuffle lane past both vectors.
constexpr std::string_view SIMD_MODULES[] = {
    "0061736d0100000001070160027b7f017b030201000503010001070501016600000a26012400200120002001fd090203fde601fd0b0407"
    "20002001fd0004faff03fdae012000fd0e0b",
    "0061736d01000000010501600001"
    "7b"
    "030201000a3a013800fd0c00000000000000000000000000000000fd0c000000000000000000"
    "00000000000000fd0d00000000000000000000000000000020"
    "0b",
};

void put_leb(Seed& out, std::uint64_t value) {
    do {
        const auto byte = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
        out.push_back(static_cast<std::uint8_t>(byte | (value ? 0x80 : 0)));
    } while (value);
}

/// `module` with a custom section `name` of `size` bytes of `fill` appended.
Seed with_custom_section(Seed module, std::string_view name, std::size_t size, std::uint8_t fill) {
    Seed body;
    put_leb(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), size, fill);
    module.push_back(0);
    put_leb(module, body.size());
    module.insert(module.end(), body.begin(), body.end());
    return module;
}

/// A module of two tables and a memory, each grown by the count its export is called with: one
/// budget for the store's tables, one for its memories.
constexpr std::string_view GROWING_MODULE =
    "0061736d0100000001060160017f017f03040300000004070270000070000005030100010721030667726f775f6100000667726f775f"
    "6200010b67726f775f6d656d6f727900020a1c030900d0702000fc0f000b0900d0702000fc0f010b0600200040000b";

/// Modules at and past the engine's limits: refused for a count before anything is read, a body
/// or its locals, or by the store's budget before any table is made.
std::vector<Seed> wasm_limit_seeds() {
    using wasm_rt::testing::count_only;
    using wasm_rt::testing::module_bytes;
    return {bytes(count_only(3, 1'000'001)),
            bytes(count_only(12, 100'001)),
            bytes(module_bytes({.tables = 101})),
            bytes(module_bytes({.tables = 2, .table_elements = 9'000'000})),
            bytes(module_bytes({.locals = 50'001})),
            bytes(module_bytes({.locals = 50'000})),
            bytes(module_bytes({.body_bytes = (128 << 10) + 1})),
            from_hex(GROWING_MODULE)};
}

std::vector<Seed> wasm_seeds() {
    std::vector<Seed> out{from_hex("0061736d01000000"), from_hex(SMALL_MODULE)};
    for (Seed& seed : wasm_limit_seeds()) out.push_back(std::move(seed));
    for (std::string_view hex : FOUND_MODULES) out.push_back(from_hex(hex));
    for (std::string_view hex : SIMD_MODULES) out.push_back(from_hex(hex));
    // Kits that differ from a sound one in their debug sections alone: loaded one after another at
    // the one path, each replaced the module before while its code still compiled, and a compile
    // job ran on the freed code.
    const Seed kit = from_hex(SMALL_MODULE);
    out.push_back(with_custom_section(kit, ".debug_info", 40, 0x11));
    out.push_back(with_custom_section(with_custom_section(kit, ".debug_line", 300, 0x7f), ".debug_str", 5, 0));
    out.push_back(with_custom_section(kit, ".debug_abbrev", 3000, 0xa5));
    return out;
}

/// The seeds kept as files for the target, in name order.
std::vector<Seed> kept_seeds(std::string_view name) {
    const std::filesystem::path folder = std::filesystem::path(TARKEL_FUZZ_SEED_DIR) / name;
    std::vector<std::filesystem::path> files;
    std::error_code none_kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder, none_kept)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Seed> out;
    for (const std::filesystem::path& file : files) out.push_back(bytes(foundation::read_file(file)));
    return out;
}

std::vector<Seed> made_seeds(std::string_view name) {
    if (name == "calfile") {
        Seed cut = calfile_seed();
        cut.resize(cut.size() / 2);
        return {calfile_seed(), cut, zero_width_texts_seed("meta", "<U0"), many_texts_seed("meta")};
    }
    if (name == "dod1_calfile") {
        Seed cut = dod1_calfile_seed();
        cut.resize(40);
        return {dod1_calfile_seed(), cut};
    }
    if (name == "label_rows")
        // Label rows that merge into sections, talker rows of a transcript, CR, CRLF and LF endings
        // a block may cut between, times that are no numbers and a line of more than a block.
        return {bytes("0.0\t30.0\tStandard 3Quest (SNR=26dB)\n0.5\t3.5\tStandard 3Quest (SNR=26dB) clean\n"
                      "40\t50\tthd test\n"),
                bytes("0.5\t1.5\thats: the quick brown fox\n2\t3\tnoise: fan\n3\t4.5\thats: jumps over\n"),
                bytes("nan\t1\tNoise A\n1\tinf\tNoise B\n2\t3\t" + std::string(2000, 'n') + "\n"),
                bytes("1\t2\tcr\r3\t4\tcrlf\r\n\r\n5\t6\tlf\n7\t8\n\t\t\n")};
    if (name == "take_labels")
        return {bytes("0.0\t30.0\tStandard 3Quest (SNR=26dB)\r\n0.5\t3.5\tStandard 3Quest (SNR=26dB) clean prefix\n"
                      "3.5\t4.0\tStandard 3Quest (SNR=26dB) fade-in\n8.5\t18.5\tStandard 3Quest (SNR=26dB) noise only"),
                // A byte-order mark, a vertical tab before "1,5", a line separator and a stray byte:
                // each escape ends where its literal does, so it means the byte it says.
                bytes("\xef\xbb\xbf"
                      "1\t2\t3Q standard\x0b"
                      "1,5\t2\tx\u2028nan\tinf\t3Q noise only\t\n\xff\t\t")};
    if (name == "npz") {
        Seed cut = npz_seed();
        cut.resize(cut.size() - 30);
        // A small archive in the form of a large one, its directory given by the 64-bit end record,
        // and the same with a locator whose offset plus the record's size wraps around.
        const std::string end64 = testing::with_end64(testing::archive_bytes(
            true, {{"m.npy", foundation::NpyArray::from_f8({2}, std::vector<double>{1.0, 2.0}).to_npy()}}));
        std::vector<Seed> seeds = {npz_seed(),
                                   cut,
                                   zero_width_texts_seed("attrs", "<U0"),
                                   zero_width_texts_seed("channels", "|S0"),
                                   understated_member_seed(),
                                   many_members_seed(),
                                   bytes(end64),
                                   bytes(testing::with_end64_located_at(end64, ~std::uint64_t{0} - 15))};
        for (Seed& seed : misplaced_directory_seeds()) seeds.push_back(std::move(seed));
        return seeds;
    }
    if (name == "channel_names") return channel_name_seeds();
    if (name == "avi_walk") return avi_walk_seeds();
    if (name == "camera_calibration") return camera_calibration_seeds();
    if (name == "take_sidecar") return take_sidecar_seeds();
    if (name == "mapped_sound_file") return mapped_sound_file_seeds();
    if (name == "sound_file_reads") return sound_file_read_seeds();
    if (name == "flac_reads") return flac_read_seeds();
    if (name == "csv")
        return {bytes("platform,kit,mode,mips\nlinux,Tarkel Quad,Delay and Sum,12.5\n"),
                bytes("\"a, b\",\"say \"\"hi\"\"\"\r\nx,y\rz"), bytes("open \"quote"), bytes("")};
    if (name == "doa_labels") {
        // Nested labels over the hour, as many as a few kilobytes hold, once took gigabytes; a
        // label ending days past the recording laid the grid out for days.
        std::string nested;
        for (int i = 0; i < 200; ++i)
            nested += std::to_string(i) + "\t" + std::to_string(3600 - i) + "\t(1, " + std::to_string(i) + ", 0)\n";
        return {bytes("0\t5\t(1,0,0)\n0\t6.7e5\t(0,1,0)\n"), bytes(nested),
                bytes("\xef\xbb\xbf"
                      "1.5\t5.0\tignore\n8.2\t10.3\tgt1 az=30 el=10\nnan\t1\t(0,0,0)\n")};
    }
    if (name == "dod") {
        const std::string text = dod_text();
        // Dimensions as products: a factor 0 before factors past any bound, and a product of
        // thousands of factors, which the reader refuses at the first that takes it past the
        // text's length (multiplied out exactly, such products once cost minutes).
        std::string factors = "static const float x[";
        for (int i = 0; i < 20'000; ++i) factors += "999999999 * ";
        factors += "1] = {};\n";
        return {bytes(text),
                bytes(text.substr(0, text.size() / 2)),
                bytes("#include <nothing>\n"),
                bytes("static const float z[3 * 0 * 18446744073709551617 * 999999999] = {};\n" + text),
                bytes("static const float x[2 *\n2 *\n2 *\n18446744073709551649] = {};\n" + text),
                bytes(factors)};
    }
    if (name == "dod1") {
        const std::string header = R"({"format":"dod-1","channels":[0,1],"ref":0,"nfft":64,"hop":32,"sr":16000,)"
                                   R"("gain_db":null,"arrays":{"w":{"dtype":"c64","shape":[33,2],"offset":0,)"
                                   R"("nbytes":528}},"meta":{"name":"seed"}})";
        // A header nesting lists 100,000 deep once took its recursive parser through the stack.
        const std::string deep =
            R"({"format":"dod-1","meta":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
        return {dod1_container(header, std::vector<float>(132, 0.5f)), bytes("DOD1\x08\x00\x00\x00{}      "),
                dod1_container(deep, {})};
    }
    if (name == "elf_exports") {
        Seed truncated = elf_object();
        truncated.resize(200);
        return {elf_object(), truncated};
    }
    if (name == "pe_exports") {
        Seed truncated = pe_image();
        truncated.resize(0x210);
        return {pe_image(), truncated};
    }
    if (name == "json" || name == "mic_geometry")
        return {bytes(R"({"mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, {"pos_mm": [20, 0, 0]}],)"
                      R"( "input_columns": [0, 1, 2], "sound_speed_mps": 343.0})"),
                bytes("[0.000000000000000000000000000000e310, 0e111, 0.0e400, 2.2250738585072011e-308, NaN]"),
                bytes("{\"a\": [1, 2, {\"b\": -Infinity}], \"a\": \"\\u00e9\"}"), bytes("[1e400, -0, 01]"),
                wide_object_seed()};
    if (name == "kit_config")
        return {bytes(R"({"defaults": {"sample_rate": 16000, "panes": ["Passthrough"]},)"
                      R"( "hardware": [{"label": "Seed Kit", "algorithm": "vmr0520_w", "abi_group_name": "Seed",)"
                      R"( "required_channels": 4, "record_channels": [0, 1, 2, 3],)"
                      R"( "variants": [{"label": "Seed A"}, {"label": "Seed B", "required_channels": 2}]}],)"
                      R"( "algorithms": [{"tarkel": "Seed Kit", "mode": "Passthrough", "enabled": true,)"
                      R"( "show_stable": false}]})"),
                bytes(R"({"hardware": [{"label": "x"}]})"), bytes("{")};
    if (name == "zip_archive" || name == "tar_archive") {
        const bool zip = name == "zip_archive";
        return {bytes(testing::archive_bytes(zip, {{"pkg/", ""}, {"pkg/kit.vmp2", "\0asm"}, {"pkg/README", "seed"}})),
                bytes(testing::archive_bytes(zip, {{"kit.vmp", "elf"}, {"../escape.vmp2", "x"}}))};
    }
    if (name == "wasm_interpreter" || name == "wasm_compiler" || name == "wasm_kit") return wasm_seeds();
    return {};
}

}  // namespace

std::vector<std::vector<std::uint8_t>> fuzz_seeds(std::string_view name) {
    std::vector<Seed> seeds = made_seeds(name);
    for (Seed& kept : kept_seeds(name)) seeds.push_back(std::move(kept));
    return seeds;
}

}  // namespace tarkel::fuzz
