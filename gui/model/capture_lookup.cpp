/*
 * Chooses capture devices from the audio library's lists and finds out whether a pin really opens.
 * The trial runs a short-lived stream; the fallback takes a new snapshot, ranks shared-mode
 * devices by name similarity and then settles on a rate. The two DoA lookups work down ordered
 * preferences instead, one over entries handed in, the other over a snapshot of its own. A
 * returned index is a position in the list that was read, so it holds only as long as the
 * library's numbering stays the same.
 */
#include "gui/model/capture_lookup.h"

#include "audio/audio_backend.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "gui/model/gui_constants.h"
#include "gui/model/input_device_list.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace tarkel::gui {
namespace {

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

/// The characters in matching blocks of a[alo, ahi) and b[blo, bhi): the longest block (earliest
/// in a, then in b), then both sides of it.
std::size_t matched(std::u32string_view a, std::u32string_view b, std::size_t alo, std::size_t ahi, std::size_t blo,
                    std::size_t bhi) {
    // An empty side has nothing to match, which also ends the recursion.
    if (alo >= ahi || blo >= bhi) return 0;
    // run[j + 1]: the length of the common block ending at a[i] and b[j].
    std::vector<std::size_t> run(bhi - blo + 1, 0), next(bhi - blo + 1, 0);
    std::size_t best_i = alo, best_j = blo, best = 0;
    for (std::size_t i = alo; i < ahi; ++i) {
        for (std::size_t j = blo; j < bhi; ++j) {
            // run[j - blo] is the block ending one character earlier in both texts. Slot 0 is
            // never written and stays 0, which serves the first column; the other slots of `next`
            // are overwritten in each pass, so the swapped rows need no clearing.
            const std::size_t k = a[i] == b[j] ? run[j - blo] + 1 : 0;
            next[j - blo + 1] = k;
            // Only a strictly longer block replaces the best, which keeps the earliest one. A
            // block of length 3 ending at i = 3 starts at 3 + 1 - 3 = 1.
            if (k > best) {
                best = k;
                best_i = i + 1 - k;
                best_j = j + 1 - k;
            }
        }
        std::swap(run, next);
    }
    if (best == 0) return 0;
    // The block itself is left out of both ranges, so each call works on less text. Matches left
    // of it in one text are never paired with text right of it in the other.
    return best + matched(a, b, alo, best_i, blo, best_j) + matched(a, b, best_i + best, ahi, best_j + best, bhi);
}

void line(const std::string& text) { foundation::write_err(text + "\n"); }

}  // namespace

// Lengths count code points, not bytes, so an accented letter weighs no more than a plain one.
// Ties between blocks are settled by `a` first, so swapping the texts can change the score.
double sequence_similarity(std::string_view a, std::string_view b) {
    const std::u32string ca = foundation::code_points(a);
    const std::u32string cb = foundation::code_points(b);
    const std::size_t total = ca.size() + cb.size();
    if (total == 0) return 1.0;
    // For "abcd" and "bcde" the common block is "bcd" and nothing matches beside it: 2 * 3 / 8 =
    // 0.75.
    return 2.0 * static_cast<double>(matched(ca, cb, 0, ca.size(), 0, cb.size())) / static_cast<double>(total);
}

DeviceChoice find_wasapi_shared_twin(const DeviceSnapshot& snapshot, const audio::PlatformRules& rules,
                                     std::string_view pin_name, int want_channels) {
    const std::string shared = audio::folded_name(rules.preferred_output_hostapi);
    std::optional<int> shared_idx;
    for (std::size_t i = 0; i < snapshot.host_apis.size() && !shared_idx; ++i)
        if (audio::folded_name(snapshot.host_apis[i].name) == shared) shared_idx = static_cast<int>(i);
    // Without the shared host API there is nothing to compare, so no device of another API is
    // offered.
    if (!shared_idx) return {std::nullopt, {}};

    const std::string target = audio::folded_name(pin_name);
    DeviceChoice best{std::nullopt, {}};
    double best_score = 0.0;
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
        const audio::DeviceInfo& device = snapshot.devices[i];
        // However well a name matches, a device exposed with fewer channels cannot stand in.
        if (device.hostapi != *shared_idx || device.max_input_channels < want_channels) continue;
        const double score = sequence_similarity(target, audio::folded_name(device.name));
        // The best score starts at 0, so a name with nothing in common is never picked, and an
        // equal score leaves the earlier device in place.
        if (score > best_score) {
            best = {static_cast<int>(i), device.name};
            best_score = score;
        }
    }
    // Two folded names of 10 characters with 4 in matching blocks score 8 / 20 = 0.4 and still
    // pass.
    if (best.first && best_score >= TWIN_SIMILARITY_FLOOR) return best;
    return {std::nullopt, {}};
}

bool wdmks_input_opens(audio::AudioBackend& backend, int device_idx, int rate, int channels) {
    std::unique_ptr<audio::AudioStream> stream;
    bool opened = true;
    try {
        double latency_s = 0.0;
        // Listing the devices lies inside the try as well, so a library failure here also counts
        // as a pin that does not open.
        const std::vector<audio::DeviceInfo> devices = backend.devices();
        // An index outside the list keeps a latency of 0 and is still passed to open_input, which
        // decides about it.
        if (device_idx >= 0 && device_idx < static_cast<int>(devices.size()))
            latency_s = devices[static_cast<std::size_t>(device_idx)].default_low_input_latency_s;
        stream = backend.open_input({.device = device_idx,
                                     .channels = channels,
                                     .format = audio::SampleFormat::float32,
                                     .suggested_latency_s = latency_s,
                                     .sample_rate = static_cast<double>(rate),
                                     .frames_per_buffer = 0,
                                     .host_settings = std::nullopt},
                                    [](const void*, std::size_t, unsigned) {});
        // A phantom pin fails in the start itself, so no block needs to arrive.
        stream->start();
        stream->stop();
    } catch (const audio::AudioDeviceError& error) {
        line("[input] WDM-KS probe-open failed for idx=" + std::to_string(device_idx) + " (" +
             std::to_string(channels) + "ch @ " + std::to_string(rate) + "): " + foundation::describe_error(error));
        opened = false;
    }
    // The stream is null when the failure came in open_input or earlier. Otherwise it is closed
    // here even after a failed start or stop, so that the trial does not keep holding the device.
    if (stream) {
        try {
            stream->close();
        } catch (const std::exception&) {
            // The stream is gone either way, and the pin answered what was asked.
        }
    }
    return opened;
}

std::optional<InputFallback> wasapi_input_fallback(audio::AudioBackend& backend, const audio::PlatformRules& rules,
                                                   std::string_view pin_name, int channels, int rate) {
    DeviceSnapshot snapshot;
    try {
        snapshot = query_device_snapshot(backend);
    } catch (const audio::AudioDeviceError&) {
        return std::nullopt;
    }
    // The twin must offer the pin's channel count, because the fallback changes the device and the
    // rate but not the channels.
    const auto [twin, twin_name] = find_wasapi_shared_twin(snapshot, rules, pin_name, channels);
    if (!twin) return std::nullopt;
    bool takes_rate = false;
    try {
        takes_rate = backend.input_format_supported(*twin, channels, rate, audio::SampleFormat::float32, std::nullopt);
    } catch (const audio::AudioDeviceError&) {
        // A question the library cannot answer counts as a refusal: the pipeline rates decide.
    }
    if (takes_rate) return InputFallback{*twin, rate, twin_name};
    // Taking the first fit relies on the rates running from high to low: with 48000, 44100, 16000
    // and a wanted 32000, the result is 16000.
    for (const int supported : input_supported_rates(backend, rules, *twin))
        if (supported <= rate) return InputFallback{*twin, supported, twin_name};
    return std::nullopt;
}

DeviceChoice find_velmora_raw_wkm(std::span<const CaptureDeviceEntry> entries, int want_channels,
                                  const RawEndpointCheck& check,
                                  std::optional<CaptureDeviceSignature>& last_no_raw_log_sig) {
    auto named = [](const CaptureDeviceEntry& entry) {
        return contains(foundation::lower_unicode(entry.name), VELMORA_RAW_DEVICE_HINT);
    };
    // Applies the channel minimum to every tier and keeps the entries' order. The pointer leads
    // into `entries`, so it must not outlive the call.
    auto first = [&](auto&& qualifies) -> const CaptureDeviceEntry* {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const CaptureDeviceEntry& entry) {
            return entry.max_in_channels >= want_channels && qualifies(entry);
        });
        return found == entries.end() ? nullptr : &*found;
    };
    // What `check` returns is final, even when it names no device; the later tiers run only if
    // this one found no entry.
    if (const CaptureDeviceEntry* hit = first([&](const auto& e) { return e.is_raw && named(e); }))
        return check(hit->index, hit->name, want_channels);
    // A raw entry reached here lacks the hint in its name, so the choice is a guess and is logged
    // with its details.
    if (const CaptureDeviceEntry* hit = first([](const auto& e) { return e.is_raw; })) {
        line("[recorder] name hint " + foundation::quoted(VELMORA_RAW_DEVICE_HINT) +
             " missed; falling back to raw capture endpoint idx=" + std::to_string(hit->index) +
             " name=" + foundation::quoted(hit->name) + " max_in=" + std::to_string(hit->max_in_channels));
        return check(hit->index, hit->name, want_channels);
    }
    // This endpoint skips `check`, which is meant for raw ones only.
    if (const CaptureDeviceEntry* hit = first([&](const auto& e) { return !e.is_raw && named(e); })) {
        line("[recorder] no RAW endpoint for " + foundation::quoted(hit->name) +
             "; using non-raw idx=" + std::to_string(hit->index) + " [" + hit->hostapi_name + "] max_in=" +
             std::to_string(hit->max_in_channels) + ". Capture may be resampled or processed by the OS mixer.");
        return {hit->index, hit->name};
    }
    CaptureDeviceSignature signature = capture_device_signature(entries);
    // An empty optional differs from any signature, so the first miss is always reported. Later
    // misses over unchanged entries stay silent.
    if (last_no_raw_log_sig != signature) {
        std::string labels;
        for (const CaptureDeviceEntry& entry : entries)
            labels += (labels.empty() ? "" : ", ") + capture_device_label(entry);
        line("[recorder] no Velmora Raw found (wanted >= " + std::to_string(want_channels) +
             "ch). Visible capture devices: " + labels);
        last_no_raw_log_sig = std::move(signature);
    }
    return {std::nullopt, {}};
}

DeviceChoice find_doa_capture_device(audio::AudioBackend& backend, const audio::PlatformRules& rules,
                                     std::optional<std::string_view> hint, int want_channels,
                                     std::string_view pinned_hostapi) {
    const std::string key = audio::folded_name(hint.value_or(""));
    // An empty key would be found in every device name and so match them all.
    if (key.empty()) return {std::nullopt, {}};
    DeviceSnapshot snapshot;
    try {
        snapshot = query_device_snapshot(backend);
    } catch (const audio::AudioDeviceError& error) {
        line(std::string("[doa-cam] query_devices failed: ") + error.what());
        return {std::nullopt, {}};
    }
    std::vector<std::string> preference;
    // A pin equal to one of the rules' host APIs appears twice in the list, which does no harm:
    // the second pass finds nothing the first did not.
    if (std::string pin = audio::folded_name(pinned_hostapi); !pin.empty()) preference.push_back(std::move(pin));
    preference.push_back(audio::folded_name(rules.raw_capture_hostapi));
    preference.push_back(audio::folded_name(rules.preferred_output_hostapi));

    struct Candidate {
        int index;
        std::string name;
        std::string hostapi;
    };
    std::vector<Candidate> seen;
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
        const audio::DeviceInfo& device = snapshot.devices[i];
        if (device.max_input_channels < want_channels) continue;
        if (!contains(foundation::lower_unicode(device.name), key)) continue;
        seen.push_back({static_cast<int>(i), device.name, std::string(hostapi_name(snapshot, device))});
    }
    auto report = [&](const Candidate& hit, const std::string& why) -> DeviceChoice {
        line("[doa-cam] audio device " + foundation::quoted(hit.name) + " idx=" + std::to_string(hit.index) + " [" +
             hit.hostapi + "] (" + why + ")");
        return {hit.index, hit.name};
    };
    // Host APIs are the outer loop, so preference beats device order: without a pin, device 9 on
    // the raw capture API wins over device 3 on the preferred output API.
    for (const std::string& wanted : preference)
        for (const Candidate& candidate : seen)
            if (audio::folded_name(candidate.hostapi) == wanted)
                return report(candidate, std::to_string(want_channels) + "ch wanted");
    if (!seen.empty()) return report(seen.front(), "no preferred host API matched");
    // `hint` holds a value here, since an absent one gave an empty key and returned early.
    line("[doa-cam] no capture device matching " + foundation::quoted(*hint) +
         " with >= " + std::to_string(want_channels) + " channels");
    return {std::nullopt, {}};
}

bool is_device_change(unsigned message, std::uintptr_t wparam) {
    // The same message also carries other device events in its wParam; those do not count.
    return message == DEVICE_CHANGE_MESSAGE &&
           (wparam == DEVICE_NODES_CHANGED || wparam == DEVICE_ARRIVAL || wparam == DEVICE_REMOVE_COMPLETE);
}

}  // namespace tarkel::gui
