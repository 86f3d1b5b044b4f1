#include "fuzz/harness.h"

#include "audio/flac_stream.h"
#include "audio/mapped_sound_file.h"
#include "audio/sound_file.h"
#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "doa/avi_reader.h"
#include "doa/calibration_check.h"
#include "doa/doa_engine.h"
#include "doa/doa_score.h"
#include "doa/doa_take.h"
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/product/dod.h"
#include "dod_calibrator/ubf/product/take.h"
#include "foundation/error.h"
#include "foundation/json_value.h"
#include "foundation/label_rows.h"
#include "foundation/npz.h"
#include "foundation/process_folders.h"
#include "kits/csv_reader.h"
#include "kits/plugin_archive.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/plugin_exports.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/wasm_runtime.h"
#include "plugin_hosts/wasm_runtime_object_loader.h"
#include "samples/wav_metadata.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::fuzz {
namespace {

namespace fs = std::filesystem;

std::string_view text_of(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

/// Runs one reader on one input: the project's one-line errors are what a reader promises for
/// bad input, so they end the input quietly; a broken invariant, and any other exception, escapes.
template <class Read>
void expect_only_reader_errors(Read&& read) {
    try {
        read();
    } catch (const InternalError&) {
        throw;
    } catch (const Error&) {
    }
}

constexpr std::string_view SCRATCH_PREFIX = "tarkel_fuzz_";

/// A folder of this process for the readers that take files, removed at exit. libFuzzer's fork
/// mode kills its children, whose exit handlers never run: the folders they left are removed when
/// the next one is made.
const fs::path& scratch() {
    // Never destroyed: the exit handler below still needs it after static objects are gone.
    static const fs::path* const folder = [] {
        foundation::sweep_process_folders(fs::temp_directory_path(), SCRATCH_PREFIX);
        const auto* made = new fs::path(foundation::make_process_folder(fs::temp_directory_path(), SCRATCH_PREFIX));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return made;
    }();
    return *folder;
}

fs::path scratch_file(const std::string& name, std::span<const std::uint8_t> data) {
    const fs::path path = scratch() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// ---- the targets ----

void dod(std::span<const std::uint8_t> data) {
    expect_only_reader_errors([&] { (void)calibration::parse(text_of(data), "fuzz.dod"); });
}

// Reads a DOD1 container as given, and once more with the trailing CRC-32 made right, so that
// inputs get past the checksum to the header and the arrays behind it.
template <class Read>
void read_dod1_resealed(std::span<const std::uint8_t> data, Read&& read) {
    std::string raw(text_of(data));
    expect_only_reader_errors([&] { read(raw); });
    if (raw.size() < 12) return;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size() - 4)));
    for (int b = 0; b < 4; ++b) raw[raw.size() - 4 + b] = static_cast<char>(crc >> (8 * b) & 0xFF);
    expect_only_reader_errors([&] { read(raw); });
}

void dod1(std::span<const std::uint8_t> data) {
    read_dod1_resealed(data, [](const std::string& raw) { (void)calibration::from_dod1(raw, "fuzz"); });
}

// The enhancer's own reader of the same container.
void dod1_calfile(std::span<const std::uint8_t> data) {
    read_dod1_resealed(data, [](const std::string& raw) { (void)ubf::dod::from_bytes(raw); });
}

// Every member read and converted, as a reader of outside arrays would.
void npz(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz.npz", data);
    expect_only_reader_errors([&] {
        const foundation::NpzReader archive(file, foundation::MAX_MEMBER_BYTES);
        for (const std::string& name : archive.names()) {
            expect_only_reader_errors([&] {
                const foundation::NpyArray array = archive.read(name);
                if (array.is_text())
                    (void)array.to_texts();
                else
                    (void)array.to_c128(), (void)array.to_i64();
            });
        }
    });
}

void calfile(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz_cal.npz", data);
    expect_only_reader_errors([&] { (void)ubf::CalFile::load(file).describe(); });
}

// A take label file read into rows and the standard spans picked from them; neither refuses.
void take_labels(std::span<const std::uint8_t> data) {
    const std::vector<ubf::take::LabelRow> rows = ubf::take::_parse_label_text(text_of(data));
    (void)ubf::take::_standard_spans(rows);
}

// A DoA label file beside an hour's recording: never refused, and what it gives keeps inside
// the recording, as the scorer's grid relies on. A NaN time is the scorer's to handle (it spans
// no bin), so only times that compare are held to their order.
void doa_labels(std::span<const std::uint8_t> data) {
    constexpr double RECORDING_S = 3600.0;
    for (const doa::Label& label : doa::parse_labels(scratch_file("fuzz.txt", data), RECORDING_S))
        if (label.end > RECORDING_S || label.end < label.start)
            throw std::logic_error("a label reaches past the recording or ends before it starts");
}

// A label text (a recording's label or transcript sidecar) read a block at a time, as the sidecar
// readers read it, cut where its first byte says: the same rows on the same lines as the whole text
// read at once, whatever the cuts.
void label_rows(std::span<const std::uint8_t> data) {
    const std::string_view text = text_of(data);
    const std::size_t block = data.empty() ? 1 : 1 + data.front() % 61;
    std::vector<foundation::LabelRow> rows;
    std::size_t other_lines = 0;
    foundation::LineSplitter lines([&](std::string_view line, std::size_t number, std::uint64_t) {
        foundation::LabelLine read = foundation::parse_label_line(line, number);
        if (read.row)
            rows.push_back(std::move(*read.row));
        else if (!read.blank)
            ++other_lines;
    });
    for (std::size_t at = 0; at < text.size(); at += block) lines.feed(text.substr(at, block));
    lines.finish();
    const foundation::LabelText whole = foundation::parse_label_text(text);
    const auto same = [](const foundation::LabelRow& a, const foundation::LabelRow& b) {
        // NaN times compare by their bits: a row is the same row whether or not its time is a number.
        return std::memcmp(&a.start, &b.start, sizeof a.start) == 0 && std::memcmp(&a.end, &b.end, sizeof a.end) == 0 &&
               a.name == b.name && a.line == b.line;
    };
    if (other_lines != whole.other_lines ||
        !std::equal(rows.begin(), rows.end(), whole.rows.begin(), whole.rows.end(), same))
        throw std::logic_error("a text read in blocks gives other rows than read whole");
}

void elf_exports(std::span<const std::uint8_t> data) {
    expect_only_reader_errors([&] { (void)plugin_hosts::_list_elf_exports("fuzz.so", data); });
}

void pe_exports(std::span<const std::uint8_t> data) {
    expect_only_reader_errors([&] { (void)plugin_hosts::_list_pe_exports("fuzz.dll", data); });
}

void csv(std::span<const std::uint8_t> data) {
    // The reader refuses nothing: every text splits into records.
    (void)kits::read_csv_records(text_of(data));
}

void json(std::span<const std::uint8_t> data) {
    expect_only_reader_errors([&] { (void)foundation::parse_json(text_of(data)); });
}

void kit_config(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file(std::string(kits::CONFIG_FILENAME), data);
    const std::vector<fs::path> candidates{file};
    expect_only_reader_errors([&] { (void)kits::load_hardware_config(candidates); });
    expect_only_reader_errors([&] { (void)kits::ModeTable(kits::load_raw(candidates)); });
}

void mic_geometry(std::span<const std::uint8_t> data) {
    expect_only_reader_errors([&] { (void)doa::parse_mic_geometry(foundation::parse_json(text_of(data))); });
}

/// Limits far below the program's own, so that an input cannot fill the disk at fuzzing speed.
const kits::ExtractionLimits FUZZ_LIMITS{.bytes = std::uint64_t{64} << 20, .members = 2000};

void archive(std::span<const std::uint8_t> data, const std::string& name) {
    const fs::path file = scratch_file(name, data);
    std::optional<fs::path> unpacked;
    expect_only_reader_errors([&] { unpacked = kits::extract_plugin_archive(file, true, FUZZ_LIMITS); });
    // Each input unpacks into a folder of its own below the extraction root: the one it made goes.
    if (!unpacked) return;
    const fs::path root = kits::_session_root().value();
    fs::path folder = *unpacked;
    while (folder.parent_path() != root) folder = folder.parent_path();
    fs::remove_all(folder);
}

void zip_archive(std::span<const std::uint8_t> data) { archive(data, "fuzz.zip"); }
void tar_archive(std::span<const std::uint8_t> data) { archive(data, "fuzz.tar.bz2"); }

// A take video beside a recording, walked before the vision library opens a byte of it: a walk
// that passes gives a rate that is a rate and no more frames than the file has room for the
// chunk headers of.
void avi_walk(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz.avi", data);
    expect_only_reader_errors([&] {
        const doa::AviVideoInfo info = doa::probe_avi(file);
        if (info.frames < 0 || static_cast<std::uint64_t>(info.frames) > data.size() / 8)
            throw std::logic_error("the walk counts more frames than the file holds");
        if (!std::isfinite(info.fps) || info.fps < 0.0) throw std::logic_error("the walk gives no rate");
    });
}

// A camera calibration file as the camera window and Apply DoA load it: whatever it holds, a
// calibration handed out is one the check passes, and draws the straight-ahead direction inside
// its picture and every direction as a pixel or none, never an error.
void camera_calibration(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("doa_camera_calibration.json", data);
    expect_only_reader_errors([&] {
        const doa::CalibrationLoad load = doa::load_camera_calibration(file);
        if (load.calibration && load.refusal) throw std::logic_error("a calibration handed out with a refusal");
        if (!load.calibration) return;
        const doa::CameraCalibration& c = *load.calibration;
        if (doa::camera_refusal(c.mtx, c.dist, c.calib_size))
            throw std::logic_error("a calibration handed out that the check refuses");
        const doa::Pixel ahead = doa::project_vector(c.mtx, c.dist, 0.0, 0.0, 1.0, c.calib_size, c.calib_size);
        if (!(ahead.x >= 0 && ahead.x < c.calib_size.width && ahead.y >= 0 && ahead.y < c.calib_size.height))
            throw std::logic_error("the straight-ahead direction lands off the picture");
        for (const doa::Direction& d : {doa::Direction{0.9, -0.4, 0.2}, doa::Direction{-0.3, 0.7, 0.6}})
            (void)doa::project_vector(c.mtx, c.dist, d.x, d.y, d.z, {640, 360}, c.calib_size);
    });
}

// A take's timing sidecar beside a tenth of a second of recording and a three-frame video: whatever the
// sidecar says, the take holds one time for each of the video's frames, each after the one before,
// on a clock the recording has.
void take_sidecar(std::span<const std::uint8_t> data) {
    const fs::path recording = scratch() / "take.wav";
    static const std::int64_t video_frames = [&] {
        const std::vector<float> silence(4800, 0.0f);
        audio::write_float_sound_file(recording, signal::AudioView::vector(silence), 48000);
        return doa::probe_avi(scratch_file("take.avi", fuzz_seeds("avi_walk").front())).frames;
    }();
    (void)scratch_file("take.doatake.json", data);
    expect_only_reader_errors([&] {
        const std::shared_ptr<const doa::DoaTake> take = doa::load_take(recording);
        if (!take) return;
        if (take->sample_rate <= 0) throw std::logic_error("a take without a sample rate");
        if (std::cmp_not_equal(take->n_frames(), video_frames))
            throw std::logic_error("the take holds another count of frames than its video");
        if (std::adjacent_find(take->frame_times.begin(), take->frame_times.end(), std::greater_equal<>()) !=
            take->frame_times.end())
            throw std::logic_error("the take's frame times do not rise");
        (void)take->sample_index_of_frame(take->frame_at_sample(0));
    });
}

// A float recording mapped in place: every sample handed out lies inside the mapping and is what
// the copying read gives for the same file, also after the first half's pages were given back.
void mapped_sound_file(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz.wav", data);
    const std::unique_ptr<audio::MappedSoundFile> mapped = audio::MappedSoundFile::open(file);
    if (!mapped) return;
    std::optional<signal::AudioBuffer> read;
    expect_only_reader_errors([&] { read = audio::read_sound_file(file); });
    if (!read) return;
    const signal::AudioBuffer& copied = *read;
    const signal::AudioView view = mapped->view();
    const auto same = [&] {
        return copied.frames() == view.frames() && copied.channels() == view.channels() &&
               std::memcmp(copied.data(), view.data(), view.frames() * view.channels() * sizeof(float)) == 0;
    };
    if (!same()) throw std::logic_error("the mapped samples differ from the copying read's");
    mapped->release_before(view.frames() / 2);
    if (!same()) throw std::logic_error("the samples differ once the first half was given back");
    if (mapped->changed()) throw std::logic_error("a file nobody touched reads as changed");
}

// Whether the reader decodes `file` through libFLAC.
bool read_as_flac(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool flac = ::fstat(fd, &status) == 0 && audio::holds_flac(fd, static_cast<std::uint64_t>(status.st_size));
    ::close(fd);
    return flac;
}

// The reader's FLAC frames checked against themselves and against the sound-file library, which
// decodes with the same libFLAC but stops at STREAMINFO's count: the whole read holds what its
// info says, in finite samples; block by block, floats and doubles in turn, and
// again after the count made ahead of a read, the same frames; and as far as both read, and the
// library met no error, the library's samples bit for bit.
void check_flac_read(const fs::path& file, const signal::AudioBuffer& read, const audio::SoundFileInfo& read_info) {
    const std::size_t channels = read.channels();
    const std::size_t samples = read.frames() * channels;
    if (!read_info.length_known || std::cmp_not_equal(read_info.frames, read.frames()))
        throw std::logic_error("the read's own count differs from the frames it read");
    for (std::size_t i = 0; i < samples; ++i)
        if (!std::isfinite(read.data()[i])) throw std::logic_error("a FLAC sample that is no number");
    std::optional<audio::SoundFileReader> reader;
    for (int pass = 0; pass < 2; ++pass) {
        reader.emplace(file);
        if (pass == 1) reader->count_frames();
        std::vector<float> floats(999 * channels);
        std::vector<double> doubles(577 * channels);
        std::size_t at = 0;
        for (bool as_double = false;; as_double = !as_double) {
            const std::int64_t got = as_double ? reader->read(doubles) : reader->read(floats);
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; ++i) {
                const float sample = as_double ? static_cast<float>(doubles[i]) : floats[i];
                if (at + i >= samples || std::memcmp(&sample, read.data() + at + i, sizeof sample) != 0)
                    throw std::logic_error("a block read differs from the whole read");
            }
            at += static_cast<std::size_t>(got) * channels;
            if (got == 0) break;
        }
        if (at != samples) throw std::logic_error("the block reads end elsewhere than the whole read");
        const audio::SoundFileInfo& found = reader->info();
        if (std::cmp_not_equal(found.frames, read.frames()) || found.claim.cut_frame != read_info.claim.cut_frame ||
            found.claim.trailing_bytes != read_info.claim.trailing_bytes)
            throw std::logic_error("the block reads find another ending than the whole read");
    }
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> library(sf_open(file.c_str(), SFM_READ, &info), sf_close);
    if (!library || static_cast<std::size_t>(info.channels) != channels) return;
    const std::size_t common =
        std::min<std::size_t>(read.frames(), static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
    std::vector<float> theirs(common * channels);
    const sf_count_t got = sf_readf_float(library.get(), theirs.data(), static_cast<sf_count_t>(common));
    if (got <= 0 || sf_error(library.get()) != SF_ERR_NO_ERROR) return;
    if (std::memcmp(theirs.data(), read.data(), static_cast<std::size_t>(got) * channels * sizeof(float)) != 0)
        throw std::logic_error("the reader's FLAC samples differ from the library's");
}

// A FLAC recording through the program's reader: see check_flac_read(). Bytes the reader does not
// take for FLAC go to the sound-file library, which sound_file_reads fuzzes.
void flac_reads(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz.flac", data);
    if (!read_as_flac(file)) return;
    std::optional<signal::AudioBuffer> read;
    audio::SoundFileInfo read_info;
    expect_only_reader_errors([&] { read = audio::read_sound_file(file, nullptr, &read_info); });
    if (!read) return;
    expect_only_reader_errors([&] {
        check_flac_read(file, *read, read_info);
        if (std::cmp_not_equal(audio::sound_file_info(file).frames, read->frames()))
            throw std::logic_error("the count made ahead of a read differs from the read");
    });
    (void)audio::length_note(file, read_info);
}

// A recording through the program's reader, which reads the WAV kinds it knows in blocks of its
// own once the library agrees with its first and last frames, and weighs what a header claims
// against what the file holds: every sample is the library's own read of the file, bit for bit, as
// far as the reader goes, which is never further than the library reads (a FLAC file's frames
// are checked as flac_reads checks them); the count made ahead of a read is what the read finds,
// and the line about the claim is made from the same facts. The reader walks the chunks before
// the library opens a file, and refuses those on which the library's open never returns.
void sound_file_reads(std::span<const std::uint8_t> data) {
    const fs::path file = scratch_file("fuzz.wav", data);
    std::optional<signal::AudioBuffer> read;
    audio::SoundFileInfo read_info;
    expect_only_reader_errors([&] { read = audio::read_sound_file(file, nullptr, &read_info); });
    if (!read) return;
    if (read_as_flac(file)) {
        expect_only_reader_errors([&] { check_flac_read(file, *read, read_info); });
        return;
    }
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> library(sf_open(file.c_str(), SFM_READ, &info), sf_close);
    if (!library) throw std::logic_error("the reader read a file the library cannot open");
    std::vector<float> expected(read->frames() * read->channels() + static_cast<std::size_t>(info.channels));
    const sf_count_t frames =
        sf_readf_float(library.get(), expected.data(), static_cast<sf_count_t>(read->frames()) + 1);
    if (static_cast<std::size_t>(info.channels) != read->channels() || frames < 0 ||
        static_cast<std::size_t>(frames) < read->frames())
        throw std::logic_error("the reader's frames or channels differ from the library's");
    const std::size_t bytes = read->frames() * read->channels() * sizeof(float);
    if (bytes != 0 && std::memcmp(expected.data(), read->data(), bytes) != 0)
        throw std::logic_error("the reader's samples differ from the library's");
    if (!read_info.length_known || std::cmp_not_equal(read_info.frames, read->frames()))
        throw std::logic_error("the read's own count differs from the frames it read");
    expect_only_reader_errors([&] {
        if (std::cmp_not_equal(audio::sound_file_info(file).frames, read->frames()))
            throw std::logic_error("the count made ahead of a read differs from the read");
    });
    (void)audio::length_note(file, read_info);
}

// ---- WebAssembly ----

/// The fuel each call gets: enough for every small module to finish, and a loop ends soon.
constexpr std::uint64_t CALL_FUEL = 1'000'000;
/// Modules asking for more linear memory at once are compiled but not run: the interpreter
/// commits all of a memory it makes.
constexpr std::uint64_t MAX_RUN_PAGES = 1024;

const wasm_rt::Engine& engine_of(wasm_rt::BackendChoice backend) {
    static std::mutex mutex;
    static std::map<wasm_rt::BackendChoice, wasm_rt::Engine> engines;  // guarded by mutex
    std::lock_guard lock(mutex);
    auto found = engines.find(backend);
    if (found == engines.end()) {
        wasm_rt::CodeCacheConfig no_cache;
        no_cache.enabled = false;
        found =
            engines
                .emplace(backend, wasm_rt::Engine({.consume_fuel = true, .backend = backend, .code_cache = no_cache}))
                .first;
    }
    return found->second;
}

std::uint64_t leb(std::span<const std::uint8_t> data, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
        const std::uint8_t byte = data[at++];
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if (!(byte & 0x80)) break;
    }
    return value;
}

/// The largest initial size of a memory the (valid) module defines, in pages.
std::uint64_t initial_pages(std::span<const std::uint8_t> module) {
    std::uint64_t most = 0;
    for (std::size_t at = 8; at < module.size();) {
        const std::uint8_t id = module[at++];
        const std::uint64_t size = leb(module, at);
        const std::size_t end = at + static_cast<std::size_t>(std::min<std::uint64_t>(size, module.size() - at));
        if (id == 5) {
            std::size_t p = at;
            for (std::uint64_t n = leb(module, p); n > 0 && p < end; --n) {
                const std::uint8_t flags = module[p++];
                most = std::max(most, leb(module, p));
                if (flags & 1) (void)leb(module, p);  // the maximum
            }
        }
        at = end;
    }
    return most;
}

bool numeric(const std::vector<wasm_rt::ValType>& types) {
    return std::all_of(types.begin(), types.end(), [](wasm_rt::ValType t) {
        return t == wasm_rt::ValType::i32 || t == wasm_rt::ValType::i64 || t == wasm_rt::ValType::f32 ||
               t == wasm_rt::ValType::f64;
    });
}

/// What an export may take and give when called from here: numbers and vectors.
bool crossing(const std::vector<wasm_rt::ValType>& types) {
    return std::all_of(types.begin(), types.end(),
                       [](wasm_rt::ValType t) { return t == wasm_rt::ValType::v128 || numeric({t}); });
}

std::optional<wasm_rt::Module> compiled(const wasm_rt::Engine& engine, std::span<const std::uint8_t> data,
                                        bool* unsupported) {
    try {
        return wasm_rt::Module::compile(engine, data);
    } catch (const wasm_rt::UnsupportedFeature&) {
        *unsupported = true;
    } catch (const wasm_rt::CompileError&) {
    }
    return std::nullopt;
}

/// Compiles the module on one back end, holds its verdict against the interpreter's, and runs
/// what it can: every import a host function that returns zeros, every exported function called
/// with zeros on a tank of CALL_FUEL.
void wasm(std::span<const std::uint8_t> data, wasm_rt::BackendChoice backend) {
    const wasm_rt::Engine& engine = engine_of(backend);
    bool unsupported = false;
    const std::optional<wasm_rt::Module> module = compiled(engine, data, &unsupported);
    if (unsupported) return;
    if (backend != wasm_rt::BackendChoice::interpreter) {
        bool ignored = false;
        const bool reference = compiled(engine_of(wasm_rt::BackendChoice::interpreter), data, &ignored).has_value();
        if (reference != module.has_value())
            throw std::logic_error(std::string("the back ends disagree: the interpreter ") +
                                   (reference ? "accepts" : "refuses") + " a module the compiler " +
                                   (module ? "accepts" : "refuses"));
    }
    if (!module || initial_pages(data) > MAX_RUN_PAGES) return;
    wasm_rt::Linker linker(engine);
    for (const wasm_rt::ImportInfo& import : module->imports()) {
        if (!import.func_type || !numeric(import.func_type->params) || !numeric(import.func_type->results)) continue;
        try {
            linker.define(import.module, import.name, *import.func_type,
                          [](wasm_rt::Caller&, std::span<const wasm_rt::Value>, std::span<wasm_rt::Value>) {});
        } catch (const wasm_rt::LinkError&) {  // the same name twice: the instantiation refuses it
        }
    }
    wasm_rt::Store store(engine);
    std::optional<wasm_rt::Instance> instance;
    try {
        store.set_fuel(CALL_FUEL);
        instance = linker.instantiate(store, *module);
    } catch (const wasm_rt::LinkError&) {
        return;
    } catch (const wasm_rt::InstantiationTrap&) {
        return;
    } catch (const wasm_rt::StoreLimitError&) {
        return;
    }
    for (const wasm_rt::ExportInfo& exported : module->exports()) {
        if (exported.kind != wasm_rt::ExternKind::func) continue;
        const wasm_rt::Func func = instance->func(exported.name);
        if (!crossing(func.type().params) || !crossing(func.type().results)) continue;
        std::vector<wasm_rt::Value> args;
        for (wasm_rt::ValType type : func.type().params) args.push_back(wasm_rt::Value::zero(type));
        store.set_fuel(CALL_FUEL);
        try {
            (void)func.call(args);
        } catch (const wasm_rt::Trap&) {
        }
    }
}

void wasm_interpreter(std::span<const std::uint8_t> data) { wasm(data, wasm_rt::BackendChoice::interpreter); }

void wasm_compiler(std::span<const std::uint8_t> data) {
    try {
        (void)engine_of(wasm_rt::BackendChoice::compiler);
    } catch (const wasm_rt::Error&) {
        return;  // no JIT on this machine
    }
    wasm(data, wasm_rt::BackendChoice::compiler);
}

int linked_elsewhere() { return 0; }

// The compiling back end's linker over an object as the code cache hands it one: every name the
// object asks for resolves, so that inputs get as far as their relocations. Nothing linked runs.
void linked_object(std::span<const std::uint8_t> data) {
    (void)wasm_rt::backend::LinkedObject::link(std::string(text_of(data)), [](const std::string&) {
        return reinterpret_cast<const void*>(&linked_elsewhere);
    });
}

/// The module as the WebAssembly host loads a kit: its linker of WASI stubs, the decode instance,
/// every interface record and parameter table read from its memory.
void wasm_kit(std::span<const std::uint8_t> data) {
    static const bool bounded = [] {
        (void)plugin_hosts::wasm::_set_prompt_call_bound(std::chrono::milliseconds(500));
        // The host's compiler keeps its code in the per-user cache, which a fuzzing run filled
        // with a hundred thousand entries: this process's go into its scratch folder, removed
        // with it. Set before the host's engine is first made, which reads it then.
        ::setenv("XDG_CACHE_HOME", (scratch() / "cache").c_str(), 1);
        return true;
    }();
    (void)bounded;
    const fs::path file = scratch_file("fuzz.vmp2", data);
    expect_only_reader_errors([&] { (void)plugin_hosts::wasm::load_plugins(file, true); });
}

constexpr FuzzTarget TARGETS[] = {
    {"avi_walk", avi_walk},
    {"calfile", calfile},
    {"camera_calibration", camera_calibration},
    {"channel_names", &tarkel::samples::fuzz_channel_names},
    {"csv", csv},
    {"doa_labels", doa_labels},
    {"dod", dod},
    {"dod1", dod1},
    {"dod1_calfile", dod1_calfile},
    {"elf_exports", elf_exports},
    {"flac_reads", flac_reads},
    {"json", json},
    {"kit_config", kit_config},
    {"label_rows", label_rows},
    {"linked_object", linked_object},
    {"mapped_sound_file", mapped_sound_file},
    {"mic_geometry", mic_geometry},
    {"npz", npz},
    {"pe_exports", pe_exports},
    {"sound_file_reads", sound_file_reads},
    {"take_labels", take_labels},
    {"take_sidecar", take_sidecar},
    {"tar_archive", tar_archive},
    {"wasm_compiler", wasm_compiler},
    {"wasm_interpreter", wasm_interpreter},
    {"wasm_kit", wasm_kit},
    {"zip_archive", zip_archive},
};

}  // namespace

std::span<const FuzzTarget> fuzz_targets() { return TARGETS; }

const FuzzTarget* find_fuzz_target(std::string_view name) {
    for (const FuzzTarget& target : TARGETS)
        if (target.name == name) return &target;
    return nullptr;
}

}  // namespace tarkel::fuzz
