#pragma once
#include "audio/sound_file.h"     // SoundFileInfo held by OpenedRecording
#include "signal/audio_buffer.h"  // the first buffer returned by value

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Opening a recording for the registry and reading it from disk into the buffer its entry holds,
// ten seconds at a time, both away from the GUI thread. The worker writes only rows of that buffer
// and the load messages; the fill level moves when the GUI thread handles them, so every row below
// it is complete whenever it is drawn. What the buffer takes is weighed against what the process
// may take before it is asked for and as it fills or grows (signal::require_memory), so a file
// larger than what is free is refused in one line and its entry closed.
//
//     workers.start("file-load", [lf, queue](std::stop_token) { _file_load_worker(*lf, *queue); },
//                   [lf] { lf->request_cancel({}); });  // in a member of the files slice
namespace tarkel::doa {
class DoaTake;  // doa/doa_take.h
}

namespace tarkel::gui {

class LoadedFile;   // gui/model/loaded_file.h
class ResultQueue;  // gui/model/result_queue.h

/// Finds the camera take beside a recording (doa::load_take); throws for one it refuses.
using TakeProbe = std::function<std::shared_ptr<const doa::DoaTake>(const std::filesystem::path&)>;

/// The buffer a recording's entry starts with, from what its header says (audio::sound_file_header):
/// the whole of a file whose length the header confirms, zeros, for the loader to fill; none of
/// one whose length only reading tells, which the loader grows as it reads. Throws
/// signal::OutOfMemory for more than the process may take now, naming the samples of `what` (the
/// file's name): "not enough memory for f.wav: it needs 132.8 GB as samples, 18.0 GB is free".
[[nodiscard]] signal::AudioBuffer first_load_buffer(const audio::SoundFileInfo& info, std::string_view what);

/// What opening a recording for the registry found, read off the GUI thread: its header, the
/// buffer its entry starts with and its channel names, or why it cannot be opened.
struct OpenedRecording {
    std::string path;
    audio::SoundFileInfo info{};
    signal::AudioBuffer audio{};
    std::optional<std::vector<std::string>> channel_names{};
    /// The reader's or the memory check's reason, for "Failed to open {filename}: {error}"; the
    /// rest is then empty.
    std::optional<std::string> failure{};
};

/// Opens the recording at `path` as the registry does: its header (audio::sound_file_header), its
/// first buffer (first_load_buffer, named by the file's name) and its channel names
/// (samples::read_channel_names; an iXML chunk past the cap gives none and the line "[channels]
/// <path>: its iXML chunk is larger than 4 MiB; no channel names read" on standard error). Never
/// throws for a file it cannot open: the reason is in `failure`. Reads the file, so it runs on a
/// worker; any thread.
[[nodiscard]] OpenedRecording open_recording(const std::string& path);

/// Fills `lf`'s buffer from `lf.path()` in chunks of max(1, CHUNK_SECONDS x the record's rate)
/// frames, never past the buffer's rows, and posts under `lf.key()`: a LoadProgressMessage with the
/// frames stored so far and each column's summary blocks of the chunk after each chunk, then a
/// LoadDoneMessage with the total, the label sidecar's sections (read_label_sections), the line
/// for a file whose header claims other than it holds (audio::length_note) and the camera take
/// `probe` finds beside the file (a refusal written to standard error as "[doa-take] load failed
/// for <path>: <reason>", and no take) once the buffer is full or the file's data ends, the file
/// closed first; or, when opening or reading fails or the file no longer has the buffer's channel
/// count, a LoadErrorMessage with the reason instead of the LoadDoneMessage. Before each chunk the
/// rows still to be read must fit into what the process may take then, or the load ends with
/// that LoadErrorMessage ("not enough memory for f.wav: it needs …"). A file whose length only
/// reading tells (its buffer empty, first_load_buffer) is read to its end into room that grows as
/// it reads, up to what the machine could hold (whatever its header claims), each step of it within
/// what is free then (past either, a LoadErrorMessage): each message then carries the rows read so far,
/// and the progress messages how far into the file's bytes the read has come. With `lf.cancel()` set before a read it posts
/// nothing more and returns. Samples are stored exactly as read. Thread: the worker's own, one per
/// load; failures are posted, not thrown.
void _file_load_worker(LoadedFile& lf, ResultQueue& queue, const TakeProbe& probe = {});

}  // namespace tarkel::gui
