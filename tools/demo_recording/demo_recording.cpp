// tarkel_demo_recording <out.wav>: writes the demo scene as a 4-channel 16 kHz 24-bit WAV and its
// label sidecar <stem>_labels.txt beside it, each through a temporary sibling renamed into place.
#include "demo_scene.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "foundation/tool_usage.h"
#include "vmblock/tarkels/tarkel_geometry.h"

#include <sndfile.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Succeeds only if libsndfile accepted every frame and the close, which finishes the file,
// reported no error.
bool write_wav(const fs::path& path, const tarkel::tools::DemoScene& scene) {
    const auto frames = tarkel::tools::synthesise(scene);
    SF_INFO info{};
    info.samplerate = scene.sample_rate;
    info.channels = TARKEL_QUAD_MICS;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        tarkel::foundation::write_err("[demo] cannot write " + path.string() + ": " + sf_strerror(nullptr) + "\n");
        return false;
    }
    // sf_writef_float counts frames, not samples: the default scene's 512000 interleaved floats
    // are 128000 frames.
    const auto count = static_cast<sf_count_t>(frames.size() / TARKEL_QUAD_MICS);
    // The result is held back so that a short write still reaches sf_close.
    const bool ok = sf_writef_float(file, frames.data(), count) == count;
    return sf_close(file) == 0 && ok;
}

bool write_labels(const fs::path& path, const tarkel::tools::DemoScene& scene) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& label : tarkel::tools::labels(scene))
        out << tarkel::foundation::format_fixed(label.start_s, 6) << '\t'
            << tarkel::foundation::format_fixed(label.end_s, 6) << '\t' << label.name << '\n';
    // A failed open or write leaves the stream failed and later inserts do nothing. Closing before
    // the test makes the final flush count too, so one check covers them all.
    out.close();
    return static_cast<bool>(out);
}

bool place(const fs::path& temporary, const fs::path& final_path) {
    std::error_code error;
    fs::rename(temporary, final_path, error);
    if (error) {
        tarkel::foundation::write_err("[demo] cannot rename " + temporary.string() + ": " + error.message() + "\n");
        // This call overwrites error, so the rename's message has to be built first.
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::foundation::ToolUsage usage("tarkel_demo_recording", "usage: tarkel_demo_recording <out.wav>\n");
    const std::string_view names[] = {"<out.wav>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    // Made absolute so that a bare take.wav still has a parent directory to create and to put the
    // sidecar in.
    const fs::path wav = fs::absolute(argv[1]);
    // stem drops only the last extension: take.v2.wav gets take.v2_labels.txt.
    const fs::path sidecar = wav.parent_path() / (wav.stem().string() + "_labels.txt");
    std::error_code error;
    fs::create_directories(wav.parent_path(), error);
    const tarkel::tools::DemoScene scene;
    // Appending to the full path keeps the temporary in the target's directory, so the rename
    // stays within one directory.
    const fs::path wav_tmp = wav.string() + ".tmp";
    const fs::path labels_tmp = sidecar.string() + ".tmp";
    // The WAV is in place before the labels are started, so a label failure returns 1 with the new
    // WAV already there.
    if (!write_wav(wav_tmp, scene) || !place(wav_tmp, wav)) return 1;
    if (!write_labels(labels_tmp, scene)) {
        tarkel::foundation::write_err("[demo] cannot write " + labels_tmp.string() + ": " +
                                      std::error_code(errno, std::generic_category()).message() + "\n");
        return 1;
    }
    return place(labels_tmp, sidecar) ? 0 : 1;
}
