/*
 * Reads a sound file front to back and hands it out in rows of doubles, resampled where the plan
 * calls for it. At the file's own rate, rows go straight from the reader to the caller; otherwise
 * a sliding window of file rows feeds a converted stretch, from which read copies until it runs
 * out. Both ways pass through one checked read that opens the file, tests the samples and counts
 * the rows. The row counters and buffers depend on each other and must change together, so one
 * object serves one reader at a time.
 */
#include "dod_calibrator/ubf/cli/recording_capture.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/input_checks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tarkel::ubf {
namespace {

// The result's rows converted at a time: enough that the conversion's stretches keep every worker
// busy, a few megabytes a channel.
constexpr std::size_t CONVERT_ROWS = std::size_t{1} << 20;

}  // namespace

audio::SoundFileInfo recording_info(const std::filesystem::path& path) {
    try {
        return audio::sound_file_info(path);
    } catch (const audio::SoundFileError& error) {
        throw UbfError(path.string() + ": " + error.reason());
    }
}

// The plan and the column flags are built from info_, so info_ must stay declared ahead of them in
// the class. Entries of `checked` outside the file's columns mark nothing.
RecordingCapture::RecordingCapture(std::filesystem::path path, const audio::SoundFileInfo& info, std::int64_t rate,
                                   std::vector<std::int64_t> checked, std::size_t threads)
    : path_(std::move(path)),
      info_(info),
      plan_(info_.sample_rate, static_cast<double>(rate), static_cast<std::size_t>(info_.frames)),
      checked_(static_cast<std::size_t>(info_.channels), false),
      workers_(std::make_unique<foundation::IndexWorkers>(threads, "ubf-resample")) {
    for (const std::int64_t c : checked)
        if (c >= 0 && static_cast<std::size_t>(c) < checked_.size()) checked_[static_cast<std::size_t>(c)] = true;
}

RecordingCapture::~RecordingCapture() = default;

// Dropping the reader makes the next read open the file again from its start. Clearing converted_
// along with the counters matters too: an empty stretch at row 0 is what makes read convert
// afresh.
void RecordingCapture::rewind() {
    reader_.reset();
    file_rows_ = position_ = window_first_ = converted_first_ = 0;
    window_.clear();
    converted_.clear();
}

template <class Sample>
void RecordingCapture::checked_read(std::span<Sample> into, std::size_t frames) {
    const std::size_t C = columns();
    std::int64_t got = 0;
    try {
        if (!reader_) reader_ = std::make_unique<audio::SoundFileReader>(path_);
        got = reader_->read(into.first(frames * C));
    } catch (const audio::SoundFileError& error) {
        throw UbfError(path_.string() + ": " + error.reason());
    }
    if (static_cast<std::size_t>(got) != frames)
        throw UbfError(path_.string() + ": " + std::string(audio::FILE_ENDS_EARLY));
    // file_rows_ still counts only the earlier reads here, so adding i gives the row within the
    // file, not within this stretch. It moves on once the stretch has passed.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < C; ++c)
            if (checked_[c] && !std::isfinite(into[i * C + c]))
                throw_not_finite(path_.string(), file_rows_ + i, static_cast<std::int64_t>(c));
    file_rows_ += frames;
}

void RecordingCapture::read_file(std::span<float> into, std::size_t frames) { checked_read(into, frames); }
void RecordingCapture::read_file(std::span<double> into, std::size_t frames) { checked_read(into, frames); }

// Keeps window_ equal to the file's rows from window_first_ up to file_rows_, without gaps.
void RecordingCapture::convert_next() {
    const std::size_t C = columns();
    const std::size_t begin = position_, end = std::min(frames(), begin + CONVERT_ROWS);
    // The inner min keeps the unsigned difference from wrapping when from lies before the window,
    // and the outer one stops at the rows held. With window_first_ 100, 500 rows held and from
    // 400, 300 rows go and the window starts at 400.
    const auto [from, to] = plan_.input_for(begin, end);
    // The rows no stretch from here on reads go; the next are read as far as this one reaches.
    const std::size_t gone = std::min(from - std::min(from, window_first_), window_.size() / C);
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(gone * C));
    window_first_ += gone;
    // Rows shared with the previous stretch are still in the window, so just the missing ones are
    // read, behind those held.
    if (to > file_rows_) {
        const std::size_t held = window_.size();
        window_.resize(held + (to - file_rows_) * C);
        read_file(std::span<float>(window_).subspan(held), to - file_rows_);
    }
    converted_.resize((end - begin) * C);
    converted_first_ = begin;
    plan_.make(signal::AudioView::matrix(window_.data(), window_.size() / C, C), window_first_, begin, end, converted_,
               *workers_);
}

std::size_t RecordingCapture::read(std::span<double> rows) {
    const std::size_t C = columns();
    // Whole rows only, and none past the end, so a finished capture returns 0.
    const std::size_t wanted = std::min(rows.size() / C, frames() - position_);
    if (plan_.is_identity()) {
        // At its own rate: single precision holds an 8-, 16- or 24-bit or float file's samples
        // exactly, and any other's are read in double.
        if (info_.float_exact) {
            narrow_.resize(wanted * C);
            read_file(std::span<float>(narrow_), wanted);
            std::copy(narrow_.begin(), narrow_.end(), rows.begin());
        } else {
            read_file(rows, wanted);
        }
        position_ += wanted;
        return wanted;
    }
    for (std::size_t done = 0; done < wanted;) {
        // A call may straddle stretches. With 1048576 rows converted and position_ at 1048000, a
        // request for 1000 rows copies 576, converts the next stretch and copies the other 424.
        if (position_ >= converted_first_ + converted_.size() / C) convert_next();
        const std::size_t n = std::min(wanted - done, converted_first_ + converted_.size() / C - position_);
        const auto from = converted_.begin() + static_cast<std::ptrdiff_t>((position_ - converted_first_) * C);
        std::copy(from, from + static_cast<std::ptrdiff_t>(n * C),
                  rows.begin() + static_cast<std::ptrdiff_t>(done * C));
        done += n;
        position_ += n;
    }
    return wanted;
}

}  // namespace tarkel::ubf
