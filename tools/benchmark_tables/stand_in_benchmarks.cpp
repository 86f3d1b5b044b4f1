#include "stand_in_benchmarks.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "kits/drive_loop.h"
#include "kits/processing_sources.h"
#include "signal/audio_buffer.h"

#include <stdexcept>

namespace tarkel::benchmark_tables {
namespace {

constexpr std::uint64_t SEED = 0x5EED5EEDULL;
// Memory limits in a wasm file count pages, not bytes: 17 pages are 1114112 bytes.
constexpr std::uint64_t WASM_PAGE = 65536;

// The caller's state carries the sequence: it moves on by a fixed odd step, wrapping at 2^64, and
// the shifts and multiplications only scramble the value returned.
std::uint64_t split_mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A wasm binary read front to back; every read past the end is refused with the file's name.
class Reader {
public:
    Reader(std::string bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {}
    [[nodiscard]] bool done() const { return at_ >= bytes_.size(); }
    [[nodiscard]] std::size_t at() const { return at_; }
    std::uint8_t byte() {
        if (done()) fail("ends inside a section");
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    // Reads an unsigned LEB128 number: seven bits per byte, lowest first, the top bit set while
    // more follow. 0x90 0x03 gives 16 + (3 << 7) = 400. A tenth byte that still asks for more is
    // refused.
    std::uint64_t leb() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
        fail("holds an overlong number");
    }
    void skip(std::uint64_t n) {
        // Compared with what is left, since at_ + n could wrap for a huge n. at_ never passes the
        // end, so the subtraction cannot wrap.
        if (n > bytes_.size() - at_) fail("has a section longer than the file");
        at_ += static_cast<std::size_t>(n);
    }
    [[noreturn]] void fail(const std::string& why) const { throw std::runtime_error(name_ + " " + why); }
    // A file shorter than n gives what it has, so the comparison with the magic fails instead of
    // reading past the end.
    [[nodiscard]] std::string_view head(std::size_t n) const { return std::string_view(bytes_).substr(0, n); }

private:
    std::string bytes_;
    std::string name_;
    std::size_t at_ = 0;
};

// A cell of the tables' CSV: quoted when it holds a comma, a quote or a line end.
std::string cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    // Quotes inside are doubled: a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string line(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cell(cells[i]);
    return out + "\n";
}

}  // namespace

// One generator runs through the interleaved samples, so the channels carry different noise. Two
// channels at 48000 Hz give 4 * 48000 * 2 = 384000 samples. The top 53 bits scaled by 2^-53 lie in
// [0, 1), which becomes [-0.1, 0.1).
std::vector<float> stand_in_input(std::size_t channels, int rate) {
    const auto frames = static_cast<std::size_t>(STAND_IN_SECONDS * rate);
    std::vector<float> samples(frames * channels);
    std::uint64_t state = SEED;
    for (float& s : samples)
        s = static_cast<float>(0.1 * (static_cast<double>(split_mix(state) >> 11) * 0x1.0p-53 * 2.0 - 1.0));
    return samples;
}

ModeCost measure_mode(const kits::KitInterfacePtr& iface, int rate) {
    const auto channels = static_cast<std::size_t>(iface->n_inputs());
    const std::vector<float> samples = stand_in_input(channels, rate);
    std::vector<int> cols(channels);
    for (std::size_t c = 0; c < channels; ++c) cols[c] = static_cast<int>(c);
    // The processed audio is discarded; only the counts the drive loop leaves in this profile are
    // used.
    kits::DriveProfile profile;
    (void)kits::drive_factory(
        signal::AudioView::matrix(samples.data(), samples.size() / channels, channels), static_cast<double>(rate),
        kits::_bundled_plugin_factory(iface, cols, 0, std::nullopt, rate), std::nullopt, &profile);
    if (!profile.instructions || !profile.block_size)
        throw std::runtime_error(iface->category() + " / " + iface->name() + " reported no instruction count");
    // 800 million instructions over the 4 seconds give 200 Minsns per audio second, which at 1.6
    // cycles each make 320 MCPS.
    return {static_cast<double>(*profile.instructions) / STAND_IN_SECONDS / 1e6, *profile.block_size};
}

double stand_in_mcps(const ModeCost& cost, const StandInPlatform& platform) {
    return cost.minsns_per_audio_second * platform.cycles_per_instruction;
}

ModuleMemory module_memory(const std::filesystem::path& wasm) {
    Reader in(foundation::read_file(wasm), wasm.filename().string());
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    if (in.head(4) != std::string_view("\0asm", 4)) in.fail("is not a WebAssembly module");
    // Past the magic and the four version bytes to the first section.
    in.skip(8);
    ModuleMemory memory;
    while (!in.done()) {
        const std::uint8_t id = in.byte();
        const std::uint64_t size = in.leb();
        const std::size_t start = in.at();
        // The count of memories is read only for section 5, and a count of 0 leaves the initial
        // memory at 0. The flags byte is read only to reach the minimum size behind it.
        if (id == 5 && in.leb() > 0) {  // the memory section: the first memory's limits
            const std::uint8_t flags = in.byte();
            (void)flags;
            memory.initial_memory_bytes = in.leb() * WASM_PAGE;
        } else if (id == 10) {
            memory.code_bytes = size;
        } else if (id == 11) {
            memory.data_bytes = size;
        }
        // Skips what the branches above left unread. If they read more than the declared size, the
        // unsigned difference wraps to a huge number and skip refuses the file.
        in.skip(size - (in.at() - start));
    }
    return memory;
}

std::string results_csv(const std::vector<MeasuredMode>& modes, const ModuleMemory& memory) {
    // Held at 0 when the data section is larger than the initial memory, where the unsigned
    // difference would wrap. Two pages with 20000 bytes of data give 131072 - 20000 = 111072.
    const std::uint64_t zero_filled =
        memory.initial_memory_bytes > memory.data_bytes ? memory.initial_memory_bytes - memory.data_bytes : 0;
    std::string out = line({"RetVal", "Tarkel", "Mode", "Platform", "Params", "SampleRateHz", "MCPS", "HeapUsedBytes",
                            "StackUsedBytes", "TextSectionBytes", "DataSectionBytes", "BssSectionBytes",
                            "FrameSizeSamples", "AlgorithmicLatencySamples", "Source"});
    // The cells follow the header's order by position only, so a new column needs its place in
    // both. Figures that are not estimated stay blank.
    for (const MeasuredMode& mode : modes)
        for (const StandInPlatform& platform : STAND_IN_PLATFORMS)
            out +=
                line({"1", mode.tarkel, mode.mode, std::string(platform.id), "", std::to_string(mode.rate),
                      foundation::format_fixed(stand_in_mcps(mode.cost, platform), 3), "", "",
                      std::to_string(memory.code_bytes), std::to_string(memory.data_bytes), std::to_string(zero_filled),
                      std::to_string(mode.cost.block_size), "", std::string(STAND_IN_NOTE)});
    return out;
}

// The Platform cells are the ids that results_csv writes, which ties each result row to its
// platform.
std::string platforms_csv() {
    std::string out = line({"Platform", "Core", "MCU", "ClockMHz", "Note"});
    for (const StandInPlatform& platform : STAND_IN_PLATFORMS)
        out += line({std::string(platform.id), std::string(platform.core), std::string(platform.mcu),
                     foundation::format_fixed(platform.clock_mhz, 0),
                     "nominal core and clock; " + std::string(STAND_IN_NOTE)});
    return out;
}

}  // namespace tarkel::benchmark_tables
