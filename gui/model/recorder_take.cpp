/*
 * Gives a recorder slot its starting kit and a take its name, and turns the slot's kit entry into
 * the captured columns to export. For a plug-in entry, the WAV map and the capture route are
 * paired by position; a layout with a gap is given up for recorder_channel_indices. The export
 * copies the chosen columns frame by frame and can slip the echo reference in among them. The
 * functions share no state and work only from their arguments.
 */
#include "gui/model/recorder_take.h"

#include "foundation/error.h"
#include "foundation/text.h"
#include "gui/model/loaded_file.h"
#include "kits/kit_interface.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace tarkel::gui {

std::string default_recorder_kit(std::span<const std::string> selectable, std::string_view saved) {
    const auto offered = [&](std::string_view label) {
        return std::ranges::find(selectable, label) != selectable.end();
    };
    if (!saved.empty() && offered(saved)) return std::string(saved);
    if (offered(DEFAULT_RECORDER_KIT)) return std::string(DEFAULT_RECORDER_KIT);
    return selectable.empty() ? std::string() : selectable.front();
}

std::string _slug_inline(std::string_view s) {
    std::u32string slug = foundation::code_points(s);
    for (char32_t& c : slug)
        if (!foundation::is_letter_or_number(c)) c = U'_';
    const std::size_t first = slug.find_first_not_of(U'_');
    if (first == std::u32string::npos) return "Recording";
    // "(Grellis v2)" has become "_Grellis_v2_" here: first is 1 and the last kept index 10, so 10
    // + 1 - 1 = 10 characters remain, "Grellis_v2". The early return above ensures that both
    // searches find something.
    return foundation::encode_utf8(std::u32string_view(slug).substr(first, slug.find_last_not_of(U'_') + 1 - first));
}

std::string take_name(std::string_view kit_text, const std::tm& local) {
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    // strftime returns 0 and leaves the array's contents unspecified when the text does not fit,
    // so the string is built from the returned length, not from a terminator.
    return _slug_inline(kit_text) + "_" + std::string(stamp, length);
}

namespace {

using foundation::Value;

// The integers of a list-valued key of the entry; an item that is no whole number counts as "no
// channel" (-1), and so does nothing else than a list.
std::vector<int> int_list(const Value& cfg, std::string_view key) {
    std::vector<int> out;
    const Value* list = cfg.get(key);
    if (!list || !list->is_array()) return out;
    // Each item yields exactly one entry, because the lists are later matched by index and a
    // skipped item would shift the rest. 2.0 gives 2 and 2.5 gives -1; clamping comes before the
    // cast, so a huge number becomes INT_MAX instead of overflowing.
    for (const Value& item : list->as_array()) {
        if (item.is_int())
            out.push_back(static_cast<int>(std::clamp<std::int64_t>(item.as_int(), -1, INT_MAX)));
        else if (item.is_real() && std::isfinite(item.as_real()) && std::trunc(item.as_real()) == item.as_real())
            out.push_back(static_cast<int>(std::clamp(item.as_real(), -1.0, static_cast<double>(INT_MAX))));
        else
            out.push_back(-1);
    }
    return out;
}

kits::KitInterfacePtr plugin_of(const Value& cfg) {
    const Value* plugin = cfg.get("_plugin");
    if (!plugin || !plugin->is_opaque()) return nullptr;
    return std::dynamic_pointer_cast<const kits::KitInterface>(plugin->as_opaque());
}

// The plug-in's columns laid out by its WAV map; none when a WAV column is left without a source.
std::optional<std::vector<int>> plugin_layout(const Value& cfg, const kits::KitInterface& plugin, int n_cap,
                                              bool capture_is_quonn) {
    const std::vector<int> wav = int_list(cfg, "_wav_channels");
    std::vector<int> mics;
    const std::vector<int> loopback_channels = plugin.loopback_channels();
    for (std::size_t i = 0; i < loopback_channels.size(); ++i)
        if (loopback_channels[i] == kits::CHANNEL_NONE) mics.push_back(static_cast<int>(i));
    // With no loopback list to tell inputs apart, every entry of the WAV map counts as a
    // microphone.
    if (loopback_channels.empty())
        for (std::size_t i = 0; i < wav.size(); ++i) mics.push_back(static_cast<int>(i));
    std::vector<int> wav_mic;
    for (int i : mics)
        if (static_cast<std::size_t>(i) < wav.size()) wav_mic.push_back(wav[static_cast<std::size_t>(i)]);
    std::set<int> loopback;
    if (kits::_iface_has_loopback(&plugin))
        for (int column : kits::_iface_loopback_wav_columns(plugin))
            if (column >= 0) loopback.insert(column);
    const std::vector<int> route = int_list(cfg, capture_is_quonn ? "record_channels" : "_audiodev_channels");

    // The route is indexed by position among the microphones, not by input number. With a WAV map
    // of 0, 1, 2, input 1 a loopback on WAV column 1, a route of 3, 1 and four captured columns,
    // the pairs are (0, 3) and (2, 1); slot 1 is skipped as loopback and the result is 3, 1.
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < wav_mic.size() && i < route.size(); ++i) {
        const int w = wav_mic[i], r = route[i];
        if (w >= 0 && w != kits::CHANNEL_NONE && r >= 0 && r != kits::CHANNEL_NONE && r < n_cap)
            pairs.emplace_back(w, r);
    }
    if (pairs.empty()) return std::nullopt;
    // The highest loopback column counts too, so a microphone column missing below it is still
    // noticed as a gap.
    int last = loopback.empty() ? 0 : *loopback.rbegin();
    for (const auto& [w, r] : pairs) last = std::max(last, w);
    std::vector<std::optional<int>> slots(static_cast<std::size_t>(last) + 1);
    for (const auto& [w, r] : pairs) slots[static_cast<std::size_t>(w)] = r;
    std::vector<int> cols;
    for (std::size_t w = 0; w < slots.size(); ++w) {
        if (loopback.contains(static_cast<int>(w))) continue;
        if (!slots[w]) return std::nullopt;
        cols.push_back(*slots[w]);
    }
    return cols;
}

}  // namespace

std::vector<int> _recorder_export_cols(const std::optional<Value>& cfg, const LoadedFile& lf) {
    const int n_cap = lf.n_channels();
    std::vector<int> all;
    for (int c = 0; c < n_cap; ++c) all.push_back(c);
    if (!cfg || !cfg->is_object()) return all;
    if (const kits::KitInterfacePtr plugin = plugin_of(*cfg))
        if (std::optional<std::vector<int>> cols = plugin_layout(*cfg, *plugin, n_cap, lf.capture_is_quonn()))
            return *cols;
    std::vector<int> cols;
    for (const std::int64_t c : kits::recorder_channel_indices(*cfg))
        if (c >= 0 && c < n_cap) cols.push_back(static_cast<int>(c));
    return cols.empty() ? all : cols;
}

signal::AudioBuffer _recorder_export_audio(const LoadedFile& lf, std::span<const int> cols,
                                           std::optional<int> loopback_column) {
    const signal::AudioBuffer audio = lf.audio();
    const std::size_t frames = audio.frames();
    const std::size_t n_cols = cols.size();
    for (const int c : cols)
        if (c < 0 || static_cast<std::size_t>(c) >= audio.channels())
            throw InternalError("the take has no column " + std::to_string(c));
    std::optional<std::size_t> at;
    // The negative case is raised to 0 before the unsigned conversion, which would otherwise turn
    // it into a huge index and put the reference last. With two columns, position 1 puts the
    // reference between them and position 9 becomes 2, after both.
    if (loopback_column) at = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, *loopback_column)), n_cols);
    const std::size_t width = n_cols + (at ? 1 : 0);
    signal::AudioBuffer out = signal::AudioBuffer::matrix(frames, width);
    const signal::AudioBuffer reference =
        at ? lf.take_echo_ref_slice(0, static_cast<std::int64_t>(frames)) : signal::AudioBuffer();
    for (std::size_t f = 0; f < frames; ++f) {
        std::size_t j = 0;
        // j advances only when a captured column is written, so the columns after the reference
        // keep their order.
        for (std::size_t k = 0; k < width; ++k)
            out(f, k) = at && k == *at ? reference(f, 0) : audio(f, static_cast<std::size_t>(cols[j++]));
    }
    return out;
}

}  // namespace tarkel::gui
