/*
 * Checks how a capture device is found by name, channel count and host API, how it is tried, and
 * what replaces it when it cannot be used. Most tests fill a fake device table or an entry list,
 * make one lookup and compare the DeviceChoice, a pair of index and name. A device's index is its
 * place in the order of the add_device calls, starting at 0. CapturedConsole collects the log
 * lines, which are compared word for word, so a reworded message breaks these tests.
 */
#include "gui/model/capture_lookup.h"

#include "audio/tests/fake_backend.h"
#include "gui/model/gui_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::Os;
using audio::rules_for;
using audio::testing::CapturedConsole;
using audio::testing::FakeBackend;
using audio::testing::FakeDeviceTable;

// The answer for "not found": no index and an empty name. Lookups return it for a miss and for a
// failed device query alike.
const DeviceChoice NONE{std::nullopt, ""};

// The backend ends with this call, so the snapshot has to hold its own data.
DeviceSnapshot snapshot_of(const FakeDeviceTable& table) {
    FakeBackend backend;
    backend.table = table;
    return query_device_snapshot(backend);
}

// ---- name similarity ----

TEST(CaptureLookup, SimilarityIsRatcliffObershelpOverCodePoints) {
    // Expected values as difflib.SequenceMatcher(None, a, b, autojunk=False).ratio() gives them.
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    // The ratio is twice the matched characters divided by the length of both names together.
    // "abcde" and "abxyz" share "ab", so 2 * 2 / 10 = 0.4; "abab" and "baba" share a block of
    // three, so 6 / 8 = 0.75. Two empty names give 1.0 where the division would be by zero.
    // Compared by bytes, the umlaut row would give 12 / 15, not 12 / 14.
    const Case cases[] = {
        {"abcde", "abxyz", 0.4},
        {"microphone (velmora grellis)", "microphone (2- velmora grellis)", 56.0 / 59.0},  // 0.94915
        {"mic", "microphone array", 6.0 / 19.0},                                           // 0.31579
        {"abab", "baba", 0.75},
        {"", "", 1.0},
        {"abc", "", 0.0},
        // The longest block is taken first, the earliest in a among equals; then both sides.
        {"xabcyabcz", "abc", 6.0 / 12.0},
        {"gärtner", "gartner", 12.0 / 14.0},  // one code point each, not two bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_NEAR(sequence_similarity(c.a, c.b), c.ratio, 1e-12);
    }
}

// ---- the shared-mode twin (Windows rules; a twin lives on "Windows WASAPI") ----

TEST(CaptureLookup, TheTwinIsTheClosestNameWithEnoughChannelsOnTheSharedHostApi) {
    struct Dev {
        std::string name;
        int in;
        // False puts the device on the other host API, where the search must not find it.
        bool shared = true;
    };
    struct Case {
        const char* what;
        std::vector<Dev> devices;
        std::string pin;
        int want;
        DeviceChoice twin;
    };
    // Channels are checked before names are scored: in the first row the exact name has 2 of the 4
    // wanted channels, so the weaker match at index 1 wins. The lowest accepted score is 0.4
    // itself, which "abxyz" reaches; "mic" against "microphone array" scores 6 / 19, about 0.316,
    // and gives no twin. Of the two devices called "Mic A" the lower index, 1, is returned.
    const std::vector<Case> cases = {
        {"the exact name with too few channels is no twin; a close one with enough is",
         {{"Microphone (Velmora Grellis)", 2}, {"Microphone (2- Velmora Grellis)", 4}},
         "Microphone (Velmora Grellis)",
         4,
         {1, "Microphone (2- Velmora Grellis)"}},
        {"equal scores keep the lower index", {{"Mic B", 2}, {"Mic A", 2}, {"Mic A", 2}}, "Mic A", 2, {1, "Mic A"}},
        {"case and surrounding blanks do not count, and the reported name comes back",
         {{" HEADSET (GÄRTNER)", 1}},
         "Headset (Gärtner)",
         1,
         {0, " HEADSET (GÄRTNER)"}},
        {"a score of exactly 0.4 is accepted", {{"abxyz", 2}}, "abcde", 2, {0, "abxyz"}},
        {"below the floor", {{"microphone array", 2}}, "mic", 2, NONE},
        {"only other host APIs", {{"Mic A", 2, false}}, "Mic A", 2, NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeviceTable table;
        // Added first, so the shared host API gets index 1 and has to be found by its name.
        const int wdmks = table.add_host_api("Windows WDM-KS");
        const int wasapi = table.add_host_api("Windows WASAPI");
        for (const Dev& dev : c.devices) table.add_device(dev.name, dev.shared ? wasapi : wdmks, dev.in, 0);
        EXPECT_EQ(find_wasapi_shared_twin(snapshot_of(table), rules_for(Os::Windows), c.pin, c.want), c.twin);
    }

    FakeDeviceTable folded;
    folded.add_host_api("  windows wasapi ");
    folded.add_device("Mic A", 0, 2, 0);
    EXPECT_EQ(find_wasapi_shared_twin(snapshot_of(folded), rules_for(Os::Windows), "Mic A", 2),
              (DeviceChoice{0, "Mic A"}))
        << "the host API compares stripped and lower-cased";
    // Without the shared host API there is no twin, even for an exact name with enough channels.
    FakeDeviceTable none;
    none.add_host_api("MME");
    none.add_device("Mic A", 0, 2, 0);
    EXPECT_EQ(find_wasapi_shared_twin(snapshot_of(none), rules_for(Os::Windows), "Mic A", 2), NONE);
}

// ---- the trial open ----

TEST(CaptureLookup, TheTrialOpenStartsAndStopsOnceAndAlwaysCloses) {
    struct Case {
        const char* what;
        audio::testing::StreamFaults faults;
        // The expected answer of the probe, which is true only if open, start and stop all
        // succeed.
        bool opens;
        std::string line;  // "" for none
    };
    const std::string kind = "AudioDeviceError: ";
    // A device can open and still fail to start, so the probe has to run the stream and not merely
    // open it. A failing close comes after the device has proved that it runs, so it changes
    // neither the answer nor the log. The log line carries the index, channels and rate of the
    // attempt, followed by the error of the step that failed.
    const std::vector<Case> cases = {
        {"a pin that opens", {}, true, ""},
        {"open fails",
         {.open = true},
         false,
         "[input] WDM-KS probe-open failed for idx=1 (12ch @ 48000): " + kind +
             "Error opening InputStream: Device unavailable [PaErrorCode -9985]"},
        {"start fails (the phantom pin)",
         {.start = true},
         false,
         "[input] WDM-KS probe-open failed for idx=1 (12ch @ 48000): " + kind +
             "Unanticipated host error [PaErrorCode -9999]"},
        {"stop fails",
         {.stop = true},
         false,
         "[input] WDM-KS probe-open failed for idx=1 (12ch @ 48000): " + kind +
             "Error stopping stream: Unanticipated host error [PaErrorCode -9999]"},
        {"close fails after a clean start and stop", {.close = true}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend backend;
        const int api = backend.table.add_host_api("Windows WDM-KS");
        // Takes index 0, so the probed microphone is device 1 and a probe of the wrong index would
        // show.
        backend.table.add_device("Speakers", api, 0, 2);
        backend.table.add_device("Microphone (Velmora Raw)", api, 12, 0);
        // An unusual value, so that finding it in the stream's parameters below proves it was read
        // from this device.
        backend.table.devices[1].info.default_low_input_latency_s = 0.0087;
        backend.table.devices[1].faults = c.faults;
        CapturedConsole err;
        EXPECT_EQ(wdmks_input_opens(backend, 1, 48000, 12), c.opens);
        EXPECT_EQ(err.text(), c.line.empty() ? "" : c.line + "\n");
        // A failed open leaves no stream behind, so there is nothing to close or inspect.
        if (c.faults.open) {
            EXPECT_TRUE(backend.streams.empty());
            continue;
        }
        ASSERT_EQ(backend.streams.size(), 1u);
        const audio::testing::FakeStreamRecord& stream = *backend.streams[0];
        // Rows with a failing start or stop get here too, so the close has to happen on the error
        // paths as well.
        EXPECT_TRUE(stream.closed);
        EXPECT_EQ(stream.input.device, 1);
        EXPECT_EQ(stream.input.channels, 12);
        EXPECT_EQ(stream.input.format, audio::SampleFormat::float32);
        EXPECT_EQ(stream.input.sample_rate, 48000.0);
        // Zero leaves the number of frames per block to PortAudio.
        EXPECT_EQ(stream.input.frames_per_buffer, 0u);
        EXPECT_EQ(stream.input.suggested_latency_s, 0.0087) << "the device's default low input latency";
        EXPECT_FALSE(stream.input.host_settings.has_value());
    }
}

// ---- the fallback's rate ----

TEST(CaptureLookup, TheFallbackKeepsTheRateOrLowersItButNeverRaisesIt) {
    struct Case {
        const char* what;
        std::set<double> twin_rates;
        int rate;
        std::optional<InputFallback> fallback;
    };
    // The wanted rate is tried first, then the lower rates of the pipeline from the top, so a twin
    // with 32000 and 16000 gets 32000. A twin that runs only at 48000 is not used for a wanted
    // 16000. The rate 44100 is below 48000 and the twin accepts it, but it is not a pipeline rate,
    // so no fallback results.
    const std::vector<Case> cases = {
        {"the twin takes the rate", {48000.0}, 48000, InputFallback{2, 48000, "Microphone (Velmora Grellis)"}},
        {"the highest lower pipeline rate",
         {32000.0, 16000.0},
         48000,
         InputFallback{2, 32000, "Microphone (Velmora Grellis)"}},
        {"only a higher rate: no fallback", {48000.0}, 16000, std::nullopt},
        {"a rate outside the pipeline's does not count", {44100.0}, 48000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend backend;
        const int wdmks = backend.table.add_host_api("Windows WDM-KS");
        const int wasapi = backend.table.add_host_api("Windows WASAPI");
        // The raw device has the same name and channel count as its twin, so the expected index 2
        // shows that only the shared host API is searched.
        backend.table.add_device("Microphone (Velmora Grellis)", wdmks, 4, 0);
        backend.table.add_device("Speakers", wasapi, 0, 2);
        backend.table.add_device("Microphone (Velmora Grellis)", wasapi, 4, 0, c.twin_rates);
        EXPECT_EQ(wasapi_input_fallback(backend, rules_for(Os::Windows), "Microphone (Velmora Grellis)", 4, c.rate),
                  c.fallback);
    }
    FakeBackend failing;
    // A device query that fails means no fallback; the error does not reach the caller.
    failing.fail_queries = true;
    EXPECT_EQ(wasapi_input_fallback(failing, rules_for(Os::Windows), "Mic", 2, 48000), std::nullopt);
}

// ---- the raw endpoint of the DoA windows ----

struct Checked {
    std::vector<std::string> calls;
    // The check answers with the index plus 100 and a marked name, so a result that went through
    // it differs from an entry taken directly: entry 2 comes back as 102. The callable keeps a
    // pointer to this object and must not outlive it.
    RawEndpointCheck check() {
        return [this](int index, const std::string& name, int want) {
            calls.push_back(std::to_string(index) + " " + name + " " + std::to_string(want));
            return DeviceChoice{index + 100, name + " (checked)"};
        };
    }
};

TEST(CaptureLookup, TheRawEndpointTiersTakeTheFirstQualifyingEntry) {
    using E = CaptureDeviceEntry;
    struct Case {
        const char* what;
        std::vector<E> entries;
        DeviceChoice found;
        std::vector<std::string> checked;
        std::string line;
    };
    // The order of preference is a raw entry with the name hint, then another raw entry, then a
    // non-raw entry with the hint. Each needs the 12 wanted channels, and the list order decides
    // only within a tier: in the first row entry 2 beats entries 0 and 1 by tier and entry 3 by
    // position. Raw entries are passed to the check, while the non-raw one is returned without it.
    // Only the first tier is silent; the others log what was used instead.
    const std::vector<Case> cases = {
        {"tier 1 wins over earlier tier 2 and 3 entries",
         {{0, "Velmora Raw (wasapi)", "Windows WASAPI", 12, false},
          {1, "Other Raw", "Windows WDM-KS", 16, true},
          {2, "Microphone (VELMORA RAW)", "Windows WDM-KS", 12, true},
          {3, "Microphone (Velmora Raw) 2", "Windows WDM-KS", 12, true}},
         {102, "Microphone (VELMORA RAW) (checked)"},
         {"2 Microphone (VELMORA RAW) 12"},
         ""},
        {"11 channels qualify for no tier",
         {{4, "Velmora Raw", "Windows WDM-KS", 11, true}, {5, "Generic Raw", "Windows WDM-KS", 12, true}},
         {105, "Generic Raw (checked)"},
         {"5 Generic Raw 12"},
         "[recorder] name hint 'velmora raw' missed; falling back to raw capture endpoint idx=5 name='Generic Raw' "
         "max_in=12"},
        {"a non-raw entry with the hint is taken as it is",
         {{1, "default", "ALSA", 32, false}, {6, "Velmora Raw: USB Audio", "ALSA", 12, false}},
         {6, "Velmora Raw: USB Audio"},
         {},
         "[recorder] no RAW endpoint for 'Velmora Raw: USB Audio'; using non-raw idx=6 [ALSA] max_in=12. Capture may "
         "be resampled or processed by the OS mixer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Checked checked;
        std::optional<CaptureDeviceSignature> sig;
        CapturedConsole err;
        EXPECT_EQ(find_velmora_raw_wkm(c.entries, 12, checked.check(), sig), c.found);
        EXPECT_EQ(checked.calls, c.checked);
        EXPECT_EQ(err.text(), c.line.empty() ? "" : c.line + "\n");
        // A find leaves the signature unset; it records what a miss has reported.
        EXPECT_FALSE(sig.has_value());
    }
}

TEST(CaptureLookup, AMissIsReportedOncePerSetOfVisibleDevices) {
    using E = CaptureDeviceEntry;
    const std::vector<E> seen = {{7, "default", "ALSA", 32, false}, {0, "HDA Intel (hw:0,0)", "ALSA", 2, true}};
    // Devices are listed in the order given, not by index, so #7 stands before #0.
    const std::string report =
        "[recorder] no Velmora Raw found (wanted >= 12ch). Visible capture devices: #7 'default'(32ch)[ALSA] "
        "non-raw, #0 'HDA Intel (hw:0,0)'(2ch)[ALSA]\n";
    Checked checked;
    // Carries the last reported set of devices from call to call. It starts empty, so the first
    // miss is reported.
    std::optional<CaptureDeviceSignature> sig;
    CapturedConsole err;
    // Clears the console first, so the returned text belongs to this one call.
    auto miss = [&](const std::vector<E>& entries) {
        err.clear();
        EXPECT_EQ(find_velmora_raw_wkm(entries, 12, checked.check(), sig), NONE);
        return err.text();
    };
    EXPECT_EQ(miss(seen), report);
    EXPECT_EQ(miss(seen), "") << "unchanged";
    // Index, host API and raw flag are changed together while names and channel counts stay, so
    // the set still counts as already reported.
    std::vector<E> moved = seen;
    moved[0].index = 3;
    moved[0].hostapi_name = "JACK";
    moved[1].is_raw = false;
    EXPECT_EQ(miss(moved), "") << "index, host API and raw flag are not in the signature";

    // A hit in between does not reset the signature.
    EXPECT_EQ(
        find_velmora_raw_wkm(std::vector<E>{{2, "Velmora Raw (hw:2,0)", "ALSA", 12, true}}, 12, checked.check(), sig)
            .first,
        102);
    EXPECT_EQ(miss(seen), "");

    std::vector<E> renamed = seen;
    renamed[1].name = "HDA Intel PCH (hw:0,0)";
    EXPECT_NE(miss(renamed), "") << "a name change";
    // Starts from the renamed list, the one reported last, so the channel count is the only
    // difference.
    std::vector<E> wider = renamed;
    wider[1].max_in_channels = 4;
    EXPECT_NE(miss(wider), "") << "a channel change";
    // An empty list is a set of its own: it is reported once, with nothing after the colon, and
    // then stays silent.
    EXPECT_EQ(miss({}), "[recorder] no Velmora Raw found (wanted >= 12ch). Visible capture devices: \n");
    EXPECT_EQ(miss({}), "");
}

// ---- a camera kit's own capture device ----

TEST(CaptureLookup, TheDoaDeviceIsFoundByHintOnThePreferredHostApis) {
    struct Dev {
        std::string name;
        std::string hostapi;
        int in;
    };
    struct Case {
        const char* what;
        Os os;
        std::vector<Dev> devices;
        std::optional<std::string> hint;
        int want;
        std::string pin;
        DeviceChoice found;
        std::string line;  // "" for none
    };
    // One microphone as four host APIs list it. The index, 0 to 3, tells which of the copies was
    // chosen.
    const std::vector<Dev> windows = {{"Corbex Mic (MME)", "MME", 4},
                                      {"Corbex Mic", "Windows WASAPI", 4},
                                      {"Corbex Mic", "Windows WDM-KS", 4},
                                      {"Corbex Mic", "Windows DirectSound", 4}};
    // Candidates contain the hint, ignoring case and outer blanks, and have at least the wanted
    // channels. Among them the pinned host API comes first, then the raw one, the shared one, and
    // at last the first candidate of all. So the DirectSound pin gives index 3, while the ASIO
    // pin, which matches nothing, gives 2 as if it were not set. With only other host APIs, "Old"
    // at index 0 lacks the hint and index 1 is taken. A blank hint stays silent, but a hint
    // without a match is logged.
    const std::vector<Case> cases = {
        {"an empty hint asks nothing", Os::Windows, windows, "", 4, "", NONE, ""},
        {"a blank hint asks nothing", Os::Windows, windows, "  \t", 4, "", NONE, ""},
        {"no hint asks nothing", Os::Windows, windows, std::nullopt, 4, "", NONE, ""},
        {"the raw host API over the shared one",
         Os::Windows,
         windows,
         " CORBEX ",
         4,
         "",
         {2, "Corbex Mic"},
         "[doa-cam] audio device 'Corbex Mic' idx=2 [Windows WDM-KS] (4ch wanted)"},
        {"the pin over the raw host API",
         Os::Windows,
         windows,
         "corbex",
         4,
         " windows directsound ",
         {3, "Corbex Mic"},
         "[doa-cam] audio device 'Corbex Mic' idx=3 [Windows DirectSound] (4ch wanted)"},
        {"a pin with no candidate falls through",
         Os::Windows,
         windows,
         "corbex",
         4,
         "ASIO",
         {2, "Corbex Mic"},
         "[doa-cam] audio device 'Corbex Mic' idx=2 [Windows WDM-KS] (4ch wanted)"},
        {"the shared host API when the raw one has none",
         Os::Windows,
         {{"Corbex Mic (MME)", "MME", 4}, {"Corbex Mic", "Windows WASAPI", 4}},
         "corbex",
         4,
         "",
         {1, "Corbex Mic"},
         "[doa-cam] audio device 'Corbex Mic' idx=1 [Windows WASAPI] (4ch wanted)"},
        {"only other host APIs: the first candidate",
         Os::Windows,
         {{"Old", "MME", 4}, {"Corbex Mic (MME)", "MME", 4}, {"Corbex Mic (DS)", "Windows DirectSound", 4}},
         "corbex",
         4,
         "",
         {1, "Corbex Mic (MME)"},
         "[doa-cam] audio device 'Corbex Mic (MME)' idx=1 [MME] (no preferred host API matched)"},
        {"exactly the wanted channels qualify, fewer do not",
         Os::Linux,
         {{"Corbex Mic (hw:1,0)", "ALSA", 2}, {"Corbex Mic (hw:2,0)", "ALSA", 4}},
         "corbex",
         4,
         "",
         {1, "Corbex Mic (hw:2,0)"},
         "[doa-cam] audio device 'Corbex Mic (hw:2,0)' idx=1 [ALSA] (4ch wanted)"},
        {"the hint must occur as one piece",
         Os::Linux,
         {{"Corbex USB Mic", "ALSA", 4}},
         "Corbex Mic",
         4,
         "",
         NONE,
         "[doa-cam] no capture device matching 'Corbex Mic' with >= 4 channels"},
        {"two on one preferred host API: the earlier",
         Os::Linux,
         {{"Corbex A", "ALSA", 4}, {"Corbex B", "ALSA", 4}},
         "corbex",
         1,
         "",
         {0, "Corbex A"},
         "[doa-cam] audio device 'Corbex A' idx=0 [ALSA] (1ch wanted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend backend;
        std::map<std::string, int> apis;
        for (const Dev& dev : c.devices) {
            // Only a host API name not met before is inserted and added to the table, so devices
            // that name the same one share its index.
            auto [at, added] = apis.try_emplace(dev.hostapi, 0);
            if (added) at->second = backend.table.add_host_api(dev.hostapi);
            backend.table.add_device(dev.name, at->second, dev.in, 0);
        }
        // A query would fail: the blank hints must not ask.
        backend.fail_queries = !c.hint || audio::folded_name(*c.hint).empty();
        CapturedConsole err;
        // The view points into the row's own string, which outlives the call; a missing hint stays
        // distinct from an empty one.
        const std::optional<std::string_view> hint = c.hint ? std::optional<std::string_view>(*c.hint) : std::nullopt;
        EXPECT_EQ(find_doa_capture_device(backend, rules_for(c.os), hint, c.want, c.pin), c.found);
        EXPECT_EQ(err.text(), c.line.empty() ? "" : c.line + "\n");
    }

    FakeBackend failing;
    // This hint is not blank, so the query is made. Its failure ends in one log line and the "not
    // found" answer, not in an exception.
    failing.fail_queries = true;
    CapturedConsole err;
    EXPECT_EQ(find_doa_capture_device(failing, rules_for(Os::Linux), "corbex", 4, ""), NONE);
    EXPECT_EQ(err.text(),
              "[doa-cam] query_devices failed: Error querying host APIs: PortAudio not initialized "
              "[PaErrorCode -10000]\n");
}

// ---- the Windows device-change message ----

TEST(CaptureLookup, OnlyTheThreeDeviceChangeEventsCount) {
    struct Case {
        unsigned message;
        // A plain integer as wide as a pointer, like the Windows parameter, so the check can be
        // tested without a Windows header.
        std::uintptr_t wparam;
        bool counts;
    };
    // Message and parameter must both match: 0x8000 counts with message 0x0219 but not with
    // 0x0218, and 0x0007 does not count with message 0. A query-remove only asks for permission,
    // so the set of devices has not changed yet.
    const Case cases[] = {
        {0x0219, 0x0007, true},  {0x0219, 0x8000, true},  {0x0219, 0x8004, true},
        {0x0219, 0x8001, false},  // a query-remove request
        {0x0219, 0x0018, false}, {0x0218, 0x8000, false}, {0x0000, 0x0007, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wparam));
        EXPECT_EQ(is_device_change(c.message, c.wparam), c.counts);
    }
}

}  // namespace
}  // namespace tarkel::gui
