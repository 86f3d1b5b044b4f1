#pragma once
#include "audio/sound_file.h"            // SoundFileInfo held, SoundFileReader owned
#include "dod_calibrator/ubf/process.h"  // CaptureSource, the base
#include "foundation/index_workers.h"    // IndexWorkers owned
#include "signal/resampler.h"            // OneshotStretches owned

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// A recording file as the enhancer's capture at the command line's rate, read a stretch at a time:
// samples at the file's rate as the file holds them (single precision where that holds them
// exactly), at another rate converted in single precision as they come, the same bits as the whole
// file read and converted in one call. Nothing of the recording is held but the stretch in hand.
//
//   RecordingCapture capture(path, recording_info(path), 48000, {0, 1, 2, 3}, threads);
//   ProcessResult r = process(capture, 48000, cfg, options);
namespace tarkel::ubf {

/// What the recording at `path` holds: its header's count where its chunks confirm it, else counted
/// by a first pass to its end (audio::sound_file_info). Throws UbfError "<path>: <reason>" for a
/// file the sound-file library cannot open or read.
[[nodiscard]] audio::SoundFileInfo recording_info(const std::filesystem::path& path);

class RecordingCapture final : public CaptureSource {
public:
    /// `path`, whose header said `info` (recording_info), read at `rate`; the file's columns
    /// `checked` must hold finite numbers (the others may hold anything), converted on `threads`
    /// threads. Throws InvalidArgument for rates no filter is designed for.
    RecordingCapture(std::filesystem::path path, const audio::SoundFileInfo& info, std::int64_t rate,
                     std::vector<std::int64_t> checked, std::size_t threads);
    ~RecordingCapture() override;

    [[nodiscard]] std::size_t frames() const override { return plan_.frames(); }
    [[nodiscard]] std::size_t columns() const override { return static_cast<std::size_t>(info_.channels); }
    void rewind() override;
    /// Throws UbfError "<path>: sample 1200 of channel 2 is not a finite number" (the file's sample,
    /// at its own rate) for a checked column, "<path>: the file ends before its stated length", and
    /// "<path>: <reason>" for a read the library fails.
    [[nodiscard]] std::size_t read(std::span<double> rows) override;

private:
    // The file's next `frames` rows into `into`, checked.
    void read_file(std::span<float> into, std::size_t frames);
    void read_file(std::span<double> into, std::size_t frames);
    template <class Sample>
    void checked_read(std::span<Sample> into, std::size_t frames);
    // Converts the next stretch of the result into converted_.
    void convert_next();

    std::filesystem::path path_;
    audio::SoundFileInfo info_;
    signal::OneshotStretches plan_;
    std::vector<bool> checked_;  // by the file's column
    std::unique_ptr<foundation::IndexWorkers> workers_;
    std::unique_ptr<audio::SoundFileReader> reader_;
    std::size_t file_rows_ = 0;  // the file's rows read so far
    std::size_t position_ = 0;   // the result's rows handed out so far
    // A conversion: the file's rows [window_first_, file_rows_) the next stretch reads, and the
    // stretch of the result made last, rows [converted_first_, converted_first_ + its rows).
    std::vector<float> window_;
    std::size_t window_first_ = 0;
    std::vector<float> converted_;
    std::size_t converted_first_ = 0;
    std::vector<float> narrow_;  // a stretch read in single precision, widened as it is handed out
};

}  // namespace tarkel::ubf
