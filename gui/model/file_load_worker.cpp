#include "gui/model/file_load_worker.h"

#include "audio/sound_file.h"
#include "foundation/error.h"
#include "gui/model/gui_constants.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tarkel::gui {

void _file_load_worker(LoadedFile& lf, ResultQueue& queue) {
    const std::int64_t chunk_samples =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(CHUNK_SECONDS * lf.sample_rate()));
    std::int64_t pos = 0;
    std::vector<float> peaks;
    try {
        audio::SoundFileReader reader(lf.path);
        signal::AudioBuffer audio = lf.audio();
        const auto n_frames = static_cast<std::int64_t>(audio.frames());
        const std::size_t channels = audio.channels();
        // The buffer was shaped from the header read when the file was opened; a file replaced
        // since then would otherwise fill rows with the wrong number of columns.
        if (reader.info().channels != static_cast<int>(channels))
            throw Error(lf.path + " changed since it was opened: " + std::to_string(reader.info().channels) +
                        " channels, expected " + std::to_string(channels));
        peaks.assign(channels, 0.0f);
        while (pos < n_frames) {
            if (lf.cancel.load(std::memory_order_acquire)) return;
            const std::int64_t n_to_read = std::min(chunk_samples, n_frames - pos);
            const std::int64_t n_got = reader.read(audio.samples().subspan(
                static_cast<std::size_t>(pos) * channels, static_cast<std::size_t>(n_to_read) * channels));
            if (n_got == 0) break;
            // The peaks here, on the worker: finding them on the GUI thread once the load ends
            // holds the window for a pass over the whole recording.
            const float* got = audio.data() + static_cast<std::size_t>(pos) * channels;
            for (std::int64_t f = 0; f < n_got; ++f, got += channels)
                for (std::size_t c = 0; c < channels; ++c) {
                    const float v = got[c];
                    if (v != v)
                        peaks[c] = v;
                    else if (peaks[c] == peaks[c])
                        peaks[c] = std::max(peaks[c], std::fabs(v));
                }
            pos += n_got;
            queue.put(LoadProgressMessage{lf.key, pos});
        }
        reader.close();
    } catch (const std::exception& error) {
        queue.put(LoadErrorMessage{lf.key, error.what()});
        return;
    }
    queue.put(LoadDoneMessage{lf.key, pos, read_label_sections(lf.path, lf.sample_rate()), std::move(peaks)});
}

}  // namespace tarkel::gui
