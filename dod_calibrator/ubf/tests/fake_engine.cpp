// A stand-in for the outside neural engines, run by the engine tests as a child process. It logs
// its command line, checks that its input is what the engines are promised (mono 16-bit PCM WAV at
// 48 kHz, peaking near -3 dBFS), and then does what FAKE_ENGINE_MODE asks:
//   gain (default)  writes 0.5 x the input as a float WAV of the same length
//   shorter/longer  the same, 100 samples shorter or longer
//   stereo          two channels, the first 0.5 x the input, the second a constant 0.9
//   chatty          prints 2000 characters on each stream and writes nothing
//   exit3           writes the output, then exits with status 3
//   sleep           sleeps 10 s
//   helper          leaves a helper process running (its pid in FAKE_ENGINE_HELPER_PID), then
//                   writes the output as gain does
// Command lines: [exe, in, "-o", out, ...] (DFN3) or [exe, in, out, model] (RNNoise family).
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "bad input: %s\n", why.c_str());
    return 2;
}

bool write_wav(const std::string& path, const std::vector<float>& interleaved, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
    return sf_close(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    {
        std::ofstream log(env("FAKE_ENGINE_LOG"), std::ios::app);
        for (int i = 0; i < argc; ++i) log << (i ? " | " : "") << argv[i];
        log << "\n";
    }
    if (argc < 4) return refuse("too few arguments");
    const bool dfn3 = std::string(argv[2]) == "-o";
    const std::string in = argv[1], out = dfn3 ? argv[3] : argv[2];
    struct stat model {};
    if (!dfn3 && ::stat(argv[3], &model) != 0) return refuse("no model file");

    SF_INFO info{};
    SNDFILE* f = sf_open(in.c_str(), SFM_READ, &info);
    if (!f) return refuse("cannot open the input");
    if (info.channels != 1 || info.samplerate != 48000 || info.format != (SF_FORMAT_WAV | SF_FORMAT_PCM_16))
        return refuse("not mono 16-bit PCM WAV at 48 kHz");
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    float peak = 0.0f;
    for (const float v : x) peak = std::max(peak, std::abs(v));
    if (peak != 0.0f && std::abs(peak - 0.70795f) > 1e-3f) return refuse("peak " + std::to_string(peak));

    const std::string mode = env("FAKE_ENGINE_MODE");
    if (mode == "chatty") {
        for (int i = 0; i < 2000; ++i) std::putchar('A' + i % 26);
        for (int i = 0; i < 2000; ++i) std::fputc('a' + i % 26, stderr);
        return 0;
    }
    if (mode == "sleep") ::sleep(10);
    if (mode == "helper") {
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::sleep(30);
            ::_exit(0);
        }
        std::ofstream(env("FAKE_ENGINE_HELPER_PID")) << helper << "\n";
    }
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = 0.5f * x[i];
    if (mode == "shorter") y.resize(y.size() - 100);
    if (mode == "longer") y.resize(y.size() + 100, 0.3f);
    if (mode == "stereo") {
        std::vector<float> two;
        for (const float v : y) two.insert(two.end(), {v, 0.9f});
        return write_wav(out, two, 2) ? 0 : 1;
    }
    if (!write_wav(out, y, 1)) return 1;
    return mode == "exit3" ? 3 : 0;
}
