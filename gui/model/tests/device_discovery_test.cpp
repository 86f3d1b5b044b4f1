/*
 * Puts device tables, small made-up ones and a full one each for Linux, Windows and macOS, into a
 * fake backend and compares what discovery makes of them. The backend is either enumerated into
 * capture entries or read into a snapshot. Labels, signatures and the non-raw board lookup work on
 * the entries; the host-API index, endpoint count, raw check and output list work on the snapshot.
 * The index has to be found before the count, which takes it as an argument. Expected device
 * numbers are positions in the table, so a device added in the middle shifts those after it.
 */
#include "gui/model/device_discovery.h"

#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::gui {

// Failures name an entry by its label and raw flag rather than its bytes.
void PrintTo(const CaptureDeviceEntry& entry, std::ostream* out) {
    *out << capture_device_label(entry) << (entry.is_raw ? " raw" : "");
}

namespace {

using audio::Os;
using audio::rules_for;
using audio::testing::FakeBackend;
using audio::testing::FakeDeviceTable;
using Entries = std::vector<CaptureDeviceEntry>;

// One device of a small table: its host API by name, its channel counts.
struct Dev {
    // The defaults make a stereo input without outputs, so a case that gives just a name and a
    // host API describes a plain microphone; {"Out", "OSS", 0, 8} is an output with eight
    // channels.
    std::string name;
    std::string hostapi;
    int in = 2;
    int out = 0;
};

// A table of the given devices, each host API added where it is first named.
FakeDeviceTable table_of(const std::vector<Dev>& devices) {
    // Devices are added in list order, so the index in an expectation is the position in the
    // case's list. Host APIs are numbered in the order they are first named.
    FakeDeviceTable table;
    std::map<std::string, int> apis;
    for (const Dev& dev : devices) {
        // The 0 is a placeholder: only a newly inserted name gets a host API added and its real
        // index stored, so a repeated name reuses the first index.
        auto [at, added] = apis.try_emplace(dev.hostapi, 0);
        if (added) at->second = table.add_host_api(dev.hostapi);
        table.add_device(dev.name, at->second, dev.in, dev.out);
    }
    return table;
}

DeviceSnapshot snapshot_of(const FakeDeviceTable& table) {
    // The backend ends with this function, so the snapshot is used on its own from here on.
    FakeBackend backend;
    backend.table = table;
    return query_device_snapshot(backend);
}

Entries enumerate(const FakeDeviceTable& table, Os os) {
    FakeBackend backend;
    backend.table = table;
    return _enumerate_capture_devices(backend, rules_for(os));
}

// ---- each system's table through its own rules ----

struct SystemCase {
    // One table with the results expected from all the lookups, so that a rule changed for one
    // system shows up against its whole device list.
    const char* name;
    Os os;
    FakeDeviceTable table;
    Entries entries;
    DeviceChoice non_raw_board;
    std::optional<int> wkm_idx;
    int quonn_total;
    bool any_raw;
    std::vector<int> blocked;  // entry indices whose names are blocked
};

// Gaps in the entry indices, such as 1 on Linux, are devices that give no capture entry. On
// Windows the raw board appears under WASAPI as 6 and 8 and under WDM-KS as 11 and 12, but the
// endpoint total is 2, because only the recorder host API, index 3, is counted. Linux and macOS
// have no non-raw board to find, as the one Velmora name there is the raw one.
std::vector<SystemCase> system_cases() {
    return {
        {"Linux",
         Os::Linux,
         audio::testing::linux_device_table(),
         {{0, "HDA Intel PCH: ALC897 Analog (hw:0,0)", "ALSA", 2, true},
          {2, "Velmora Raw: USB Audio (hw:2,0)", "ALSA", 12, true},
          {3, "Loopback: PCM (hw:3,0)", "ALSA", 2, true},
          {4, "Monitor of Built-in Audio Analog Stereo", "ALSA", 2, false},
          {5, "pulse", "ALSA", 32, false},
          {6, "default", "ALSA", 32, false}},
         {std::nullopt, ""},
         0,
         1,  // the duplex raw board counts: ALSA lists a card's capture and playback as one device
         true,
         {3, 4}},
        {"Windows",
         Os::Windows,
         audio::testing::windows_device_table(),
         {{0, "Microsoft Sound Mapper - Input", "MME", 2, false},
          {1, "Microphone (Velmora Grellis US", "MME", 2, false},
          {3, "Primary Sound Capture Driver", "Windows DirectSound", 2, false},
          {4, "Microphone (Velmora Grellis USB Audio)", "Windows DirectSound", 2, false},
          {6, "Microphone (Velmora Raw)", "Windows WASAPI", 12, false},
          {7, "Microphone (Velmora Grellis USB Audio)", "Windows WASAPI", 2, false},
          {8, "Microphone (2- Velmora Raw)", "Windows WASAPI", 12, false},
          {10, "Microphone (Velmora Grellis USB Audio)", "Windows WDM-KS", 2, true},
          {11, "Microphone (Velmora Raw)", "Windows WDM-KS", 12, true},
          {12, "Microphone (Velmora Raw)", "Windows WDM-KS", 12, true},
          {13, "Stereo Mix (Realtek HD Audio Stereo input)", "Windows WDM-KS", 2, true},
          {14, "Headset (Realtek HD Audio headset)", "Windows WDM-KS", 1, true}},
         // The WDM-KS pin, though MME, DirectSound and WASAPI list the board earlier.
         {10, "Microphone (Velmora Grellis USB Audio)"},
         3,
         2,
         true,
         {13}},
        {"macOS",
         Os::macOS,
         audio::testing::macos_device_table(),
         {{0, "MacBook Pro Microphone", "Core Audio", 1, true},
          {2, "Velmora Raw", "Core Audio", 12, true},
          {3, "BlackHole 2ch", "Core Audio", 2, true}},
         {std::nullopt, ""},
         0,
         1,
         true,
         {3}},
    };
}

TEST(DeviceDiscovery, EachSystemsTableThroughItsOwnRules) {
    for (const SystemCase& row : system_cases()) {
        SCOPED_TRACE(row.name);
        const auto rules = rules_for(row.os);
        const Entries entries = enumerate(row.table, row.os);
        EXPECT_EQ(entries, row.entries);
        EXPECT_EQ(_find_velmora_non_raw_wdm(entries), row.non_raw_board);

        const DeviceSnapshot snapshot = snapshot_of(row.table);
        // The index found here is passed on to the count below, so the two are tested together as
        // they depend on each other.
        const std::optional<int> wkm_idx = recorder_hostapi_index(snapshot, rules);
        EXPECT_EQ(wkm_idx, row.wkm_idx);
        EXPECT_EQ(quonn_recorder_endpoint_count(snapshot, wkm_idx, rules), row.quonn_total);
        EXPECT_EQ(raw_capture_present(snapshot, rules), row.any_raw);
        for (const CaptureDeviceEntry& entry : entries) {
            SCOPED_TRACE(entry.name);
            // The list holds device indices, not positions among the entries: on Windows 13 is the
            // Stereo Mix device, which is the eleventh entry.
            const bool blocked = std::find(row.blocked.begin(), row.blocked.end(), entry.index) != row.blocked.end();
            EXPECT_EQ(blocked_input_name(entry.name, rules), blocked);
        }
    }
}

TEST(DeviceDiscovery, TheMissReportOfALinuxMachineListsEveryCaptureDevice) {
    const Entries entries = enumerate(audio::testing::linux_device_table(), Os::Linux);
    std::vector<std::string> labels;
    for (const CaptureDeviceEntry& entry : entries) labels.push_back(capture_device_label(entry));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "#0 'HDA Intel PCH: ALC897 Analog (hw:0,0)'(2ch)[ALSA]",
                          "#2 'Velmora Raw: USB Audio (hw:2,0)'(12ch)[ALSA]",
                          "#3 'Loopback: PCM (hw:3,0)'(2ch)[ALSA]",
                          "#4 'Monitor of Built-in Audio Analog Stereo'(2ch)[ALSA] non-raw",
                          "#5 'pulse'(32ch)[ALSA] non-raw",
                          "#6 'default'(32ch)[ALSA] non-raw",
                      }));
    // The signature is made of channel count and name in list order; index, host API and raw flag,
    // all part of the label or entry, are left out.
    EXPECT_EQ(capture_device_signature(entries), (CaptureDeviceSignature{{2, "HDA Intel PCH: ALC897 Analog (hw:0,0)"},
                                                                         {12, "Velmora Raw: USB Audio (hw:2,0)"},
                                                                         {2, "Loopback: PCM (hw:3,0)"},
                                                                         {2, "Monitor of Built-in Audio Analog Stereo"},
                                                                         {32, "pulse"},
                                                                         {32, "default"}}));
}

// ---- the enumeration and the non-raw board lookup ----

TEST(DeviceDiscovery, AFailingQueryWritesOneLinePerCallAndGivesNothing) {
    // The lookup reads entries, not the backend, so each of the two enumerations below writes its
    // one line and the lookup on the empty result adds none. The capture of stderr has to start
    // before the first of them.
    FakeBackend backend;
    backend.table = audio::testing::windows_device_table();
    backend.fail_queries = true;
    const tarkel::testing::CapturedStderr err;
    const auto rules = rules_for(Os::Windows);
    EXPECT_TRUE(_enumerate_capture_devices(backend, rules).empty());
    EXPECT_EQ(_find_velmora_non_raw_wdm(_enumerate_capture_devices(backend, rules)), (DeviceChoice{std::nullopt, ""}));
    const std::string line =
        "[recorder] query_devices failed: Error querying host APIs: PortAudio not initialized [PaErrorCode -10000]\n";
    EXPECT_EQ(err.text(), line + line);
}

TEST(DeviceDiscovery, EntriesKeepTheLibrarysOrderAndResolveTheirHostApi) {
    // The output-only device at index 1 gives no entry, yet the next one keeps index 2, because
    // entries carry the library's number and not their own position. Host API 7 does not exist in
    // this table, so its name resolves to an empty text. Equal names are not merged.
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA");
    table.add_device("Card (hw:1,0)", alsa, 2, 2);  // duplex: one entry
    table.add_device("Card (hw:1,1)", alsa, 0, 2);  // output only: none
    table.add_device("Stray (hw:4,0)", 7, 4, 0);    // host API out of range: never raw
    table.add_device("Card (hw:1,0)", alsa, 2, 0);  // the same name again keeps its place
    EXPECT_EQ(enumerate(table, Os::Linux), (Entries{{0, "Card (hw:1,0)", "ALSA", 2, true},
                                                    {2, "Stray (hw:4,0)", "", 4, false},
                                                    {3, "Card (hw:1,0)", "ALSA", 2, true}}));
    EXPECT_TRUE(enumerate(FakeDeviceTable{}, Os::Linux).empty());
}

// Names that are a proper prefix of another name drop out first, then a raw entry is preferred,
// then the earlier one. That order shows in the third case: "Velmora Grellis" on WDM-KS is raw,
// but it is a prefix of the longer MME name, so the non-raw entry 1 wins. Two equal names are no
// proper prefix of each other, so both stay and the earlier is taken.
TEST(DeviceDiscovery, TheNonRawBoardLookupPrefersRawPathsAndSkipsShortenedRawAndDuntNames) {
    struct Row {
        const char* name;
        Os os;
        std::vector<Dev> devices;
        DeviceChoice found;
    };
    const DeviceChoice none{std::nullopt, ""};
    // The escapes are UTF-8: \xc3\x84 is a capital A with diaeresis and \xc3\xa4 its small form,
    // so that prefix is found only if lowering goes beyond ASCII. A hex escape takes in all hex
    // digits that follow; a next letter from a to f would need a split literal.
    const std::vector<Row> rows = {
        {"no device", Os::Windows, {}, none},
        {"a raw entry wins over an earlier non-raw one",
         Os::Windows,
         {{"Velmora Grellis", "Windows WASAPI"}, {"Velmora Grellis", "Windows WDM-KS"}},
         {1, "Velmora Grellis"}},
        {"a proper prefix of another name is passed over",
         Os::Windows,
         {{"Velmora Grellis", "Windows WASAPI"}, {"Velmora Grellis USB Audio", "Windows WASAPI"}},
         {1, "Velmora Grellis USB Audio"}},
        {"the prefix test looks at raw and non-raw names alike",
         Os::Windows,
         {{"Velmora Grellis", "Windows WDM-KS"}, {"Velmora Grellis USB Audio", "MME"}},
         {1, "Velmora Grellis USB Audio"}},
        {"one name on two host APIs: the earlier",
         Os::Windows,
         {{"Velmora Grellis", "MME"}, {"Velmora Grellis", "Windows DirectSound"}},
         {0, "Velmora Grellis"}},
        {"any case, the name as the library gives it",
         Os::Windows,
         {{"VELMORA GRELLIS", "MME"}},
         {0, "VELMORA GRELLIS"}},
        {"the prefix test lowers beyond ASCII",
         Os::Windows,
         {{"Velmora G\xc3\x84RTNER", "MME"}, {"Velmora g\xc3\xa4rtner USB Audio", "Windows WASAPI"}},
         {1, "Velmora g\xc3\xa4rtner USB Audio"}},
        {"the raw hint never, in any case or on any host API",
         Os::Windows,
         {{"Velmora Raw", "Windows WDM-KS", 12}, {"Microphone (VELMORA RAW)", "Windows WASAPI", 12}},
         none},
        {"Dunt names never",
         Os::Windows,
         {{"Velmora Dunt", "Windows WDM-KS", 4},
          {"Velmora Fennick", "Windows WASAPI", 4},
          {"VELMORA FENNIC\xe2\x84\xaa", "MME", 4}},  // a Kelvin sign lowers to k
         none},
        {"no channel minimum: an 8-channel non-raw board",
         Os::Windows,
         {{"Velmora Grellis", "Windows WASAPI", 8}},
         {0, "Velmora Grellis"}},
        {"an output is no capture device", Os::Windows, {{"Velmora Grellis", "Windows WASAPI", 0, 2}}, none},
        {"Linux: the hardware node is the raw path",
         Os::Linux,
         {{"pulse", "ALSA", 32, 32},
          {"Velmora Grellis: USB Audio", "ALSA"},
          {"Velmora Grellis: USB Audio (hw:1,0)", "ALSA"}},
         {2, "Velmora Grellis: USB Audio (hw:1,0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_find_velmora_non_raw_wdm(enumerate(table_of(row.devices), row.os)), row.found);
    }
}

// ---- the raw-endpoint search's report ----

TEST(DeviceDiscovery, LabelsQuoteTheNameAndMarkNonRawEntries) {
    struct Row {
        CaptureDeviceEntry entry;
        std::string label;
    };
    // A name is put in single quotes, or in double quotes when it contains an apostrophe. Control
    // characters come out as escapes, a tab as \t and byte 1 as \x01, so the label stays on one
    // line. An empty name or host API leaves '' or [] in place.
    const Row rows[] = {
        {{3, "Velmora Grellis", "ALSA", 2, false}, "#3 'Velmora Grellis'(2ch)[ALSA] non-raw"},
        {{11, "Microphone (Velmora Raw)", "Windows WDM-KS", 12, true},
         "#11 'Microphone (Velmora Raw)'(12ch)[Windows WDM-KS]"},
        {{0, "Grellis's mic", "Core Audio", 1, true}, "#0 \"Grellis's mic\"(1ch)[Core Audio]"},
        {{5, "Line\tIn\x01", "", 2, false}, "#5 'Line\\tIn\\x01'(2ch)[] non-raw"},
        {{6, "", "MME", 1, false}, "#6 ''(1ch)[MME] non-raw"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(capture_device_label(row.entry), row.label);
    }
}

TEST(DeviceDiscovery, TheSignatureChangesWithANameAChannelCountTheOrderOrTheLength) {
    const Entries base = {{0, "Velmora Grellis", "MME", 2, false}, {4, "Mic", "Windows WASAPI", 1, false}};
    const CaptureDeviceSignature signature = capture_device_signature(base);
    struct Row {
        const char* name;
        Entries entries;
        bool equal;
    };
    // The first row changes index, host API and raw flag of both devices at once and must still be
    // equal. The others alter one thing that counts; "mic" for "Mic" shows that case matters here.
    const std::vector<Row> rows = {
        {"the same devices elsewhere in the list, on another host API, raw",
         {{2, "Velmora Grellis", "Windows WDM-KS", 2, true}, {9, "Mic", "MME", 1, true}},
         true},
        {"another channel count",
         {{0, "Velmora Grellis", "MME", 8, false}, {4, "Mic", "Windows WASAPI", 1, false}},
         false},
        {"another name", {{0, "Velmora Grellis", "MME", 2, false}, {4, "mic", "Windows WASAPI", 1, false}}, false},
        {"another order", {{4, "Mic", "Windows WASAPI", 1, false}, {0, "Velmora Grellis", "MME", 2, false}}, false},
        {"one device fewer", {{0, "Velmora Grellis", "MME", 2, false}}, false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(capture_device_signature(row.entries) == signature, row.equal);
    }
    EXPECT_TRUE(capture_device_signature({}).empty());
}

// ---- the Input list's row predicates ----

TEST(DeviceDiscovery, TheRecorderHostApiMatchesFoldedNamesAndTakesTheFirst) {
    struct Row {
        const char* name;
        Os os;
        std::vector<std::string> host_apis;
        std::optional<int> wkm_idx;
    };
    // The expected number is the host API's position in the list. Case and surrounding blanks are
    // ignored, so with "ALSA" at 1 and "alsa" at 2 both match and 1 is returned; without a match
    // the result is nullopt, not 0.
    const std::vector<Row> rows = {
        {"exact", Os::Linux, {"ALSA"}, 0},
        {"lower case", Os::Linux, {"OSS", "alsa"}, 1},
        {"blanks around", Os::Linux, {" ALSA "}, 0},
        {"two matches: the first", Os::Linux, {"JACK Audio Connection Kit", "ALSA", "alsa"}, 1},
        {"none", Os::Linux, {"JACK Audio Connection Kit"}, std::nullopt},
        {"no host API at all", Os::Linux, {}, std::nullopt},
        {"Windows", Os::Windows, {"MME", "Windows DirectSound", "Windows WASAPI", "Windows WDM-KS"}, 3},
        {"macOS", Os::macOS, {"Core Audio"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No device is added: the lookup depends on the host-API list alone.
        FakeDeviceTable table;
        for (const std::string& api : row.host_apis) table.add_host_api(api);
        EXPECT_EQ(recorder_hostapi_index(snapshot_of(table), rules_for(row.os)), row.wkm_idx);
    }
}

TEST(DeviceDiscovery, TheQuonnCountTakesInputsOnTheRecorderHostApiAndTheDuplexRule) {
    struct Row {
        const char* name;
        Os os;
        std::vector<Dev> devices;
        int total;
    };
    // A 12-in, 2-out device counts 0 on Windows but 1 on Linux, since output channels rule it out
    // only under the Windows rules. The two boards appear four times, and the two WASAPI rows are
    // not counted, which keeps a board from being counted once per host API. The raw name is
    // matched in any case, as "2- VELMORA RAW" shows.
    const std::vector<Row> rows = {
        {"Windows: a raw pin with output channels is a render endpoint",
         Os::Windows,
         {{"Velmora Raw", "Windows WDM-KS", 12, 2}},
         0},
        {"Linux: the same card counts", Os::Linux, {{"Velmora Raw (hw:2,0)", "ALSA", 12, 2}}, 1},
        {"two boards, each on the recorder host API and another",
         Os::Windows,
         {{"Velmora Raw", "Windows WDM-KS", 12},
          {"Velmora Raw", "Windows WASAPI", 12},
          {"2- VELMORA RAW", "Windows WDM-KS", 12},
          {"2- Velmora Raw", "Windows WASAPI", 12}},
         2},
        {"no inputs, another name",
         Os::Windows,
         {{"Velmora Raw", "Windows WDM-KS", 0, 0}, {"Velmora Grellis", "Windows WDM-KS"}},
         0},
        {"no recorder host API", Os::Linux, {{"Velmora Raw (hw:2,0)", "JACK Audio Connection Kit", 12}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceSnapshot snapshot = snapshot_of(table_of(row.devices));
        const auto rules = rules_for(row.os);
        EXPECT_EQ(quonn_recorder_endpoint_count(snapshot, recorder_hostapi_index(snapshot, rules), rules), row.total);
    }

    // A device whose host-API index names no host API is never counted, nor raw.
    FakeDeviceTable table;
    // The table has one host API, index 0, so alsa + 1 points just past the end. The device must
    // be passed over without reading a host API there.
    const int alsa = table.add_host_api("ALSA");
    table.add_device("Velmora Raw (hw:2,0)", alsa + 1, 12, 0);
    const DeviceSnapshot snapshot = snapshot_of(table);
    const auto rules = rules_for(Os::Linux);
    EXPECT_EQ(quonn_recorder_endpoint_count(snapshot, recorder_hostapi_index(snapshot, rules), rules), 0);
    // A missing recorder host API means nothing can be counted, whatever the devices are called.
    EXPECT_EQ(quonn_recorder_endpoint_count(snapshot, std::nullopt, rules), 0);
    EXPECT_FALSE(raw_capture_present(snapshot, rules));
}

TEST(DeviceDiscovery, RawCapturePresentNeedsAnInputThatIsRaw) {
    struct Row {
        const char* name;
        Os os;
        std::vector<Dev> devices;
        bool any_raw;
    };
    // Both conditions are needed: "HDMI (hw:0,3)" is named like a hardware node but has no inputs,
    // and "pulse" has 32 inputs but is no hardware node. One device that meets both is enough, and
    // unlike the Windows endpoint count, its output channels play no part.
    const std::vector<Row> rows = {
        {"no device", Os::Linux, {}, false},
        {"only outputs", Os::Linux, {{"HDMI (hw:0,3)", "ALSA", 0, 8}}, false},
        {"only the plug layer", Os::Linux, {{"pulse", "ALSA", 32, 32}, {"default", "ALSA", 32, 32}}, false},
        {"a hardware node, output channels no matter",
         Os::Linux,
         {{"pulse", "ALSA", 32, 32}, {"Card (hw:1,0)", "ALSA", 2, 2}},
         true},
        {"Windows: only WASAPI", Os::Windows, {{"Microphone", "Windows WASAPI"}}, false},
        {"Windows: a WDM-KS pin",
         Os::Windows,
         {{"Microphone", "Windows WASAPI"}, {"Microphone", "Windows WDM-KS"}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raw_capture_present(snapshot_of(table_of(row.devices)), rules_for(row.os)), row.any_raw);
    }
}

TEST(DeviceDiscovery, BlockedNamesCarryAFragmentOfTheSystemsList) {
    struct Row {
        Os os;
        const char* name;
        bool blocked;
    };
    // A fragment may stand anywhere in the name, and each system has its own list. On Linux
    // "Monitor of Built-in Audio" is blocked at its start and the .monitor name at its end, while
    // a device called just "Monitor" passes.
    const Row rows[] = {
        {Os::Linux, "Monitor of Built-in Audio Analog Stereo", true},
        {Os::Linux, "USB Loopback Device", true},
        {Os::Linux, "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", true},
        {Os::Linux, "Monitor", false},  // the fragment carries its trailing blank
        {Os::Linux, "Velmora Raw: USB Audio (hw:2,0)", false},
        {Os::Linux, "HDA Intel PCH: ALC897 Analog (hw:0,0)", false},
        {Os::Windows, "Stereo Mix (Realtek HD Audio Stereo input)", true},
        {Os::Windows, "What U Hear (Sound Blaster)", true},
        {Os::Windows, "Microphone (Velmora Grellis USB Audio)", false},
        {Os::macOS, "BlackHole 2ch", true},
        {Os::macOS, "Multi-Output Device", true},
        {Os::macOS, "MacBook Pro Microphone", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(blocked_input_name(row.name, rules_for(row.os)), row.blocked);
    }
}

TEST(DeviceDiscovery, TheFirstUsableRowIsTheFirstEnabledOne) {
    // The result is a row position, or -1 when no row is enabled or there is no row at all, so a
    // caller has to test for it before indexing.
    EXPECT_EQ(first_usable_row({false, true, true}), 1);
    EXPECT_EQ(first_usable_row({true}), 0);
    EXPECT_EQ(first_usable_row({false, false}), -1);
    EXPECT_EQ(first_usable_row({}), -1);
}

// ---- the Output and AEC Speaker lists ----

// An output-list case: the devices as (name, host API, inputs, outputs), the preferred host API's
// default output, the saved name, then the rows "text #index" and the current row.
TEST(DeviceDiscovery, TheOutputListPrefersItsHostApiAndKeepsTheSavedDevice) {
    struct Case {
        const char* name;
        std::vector<Dev> devices;
        // A device index, counted over all devices of the case, whereas current below is a
        // position among the listed rows.
        int alsa_default = -1;  // the default output of the host API "ALSA", when one is listed
        std::string saved;
        std::vector<std::string> rows;
        int current;
    };
    // When the preferred host API has outputs, a saved name must equal the device name exactly. In
    // the bracketed fallback the test is the other way round: the device name has to occur inside
    // the saved text. For "Speakers [OSS] · 48 kHz" both "Speakers" and "Spea" do, "Speakers
    // Deluxe" does not, and the last match gives row 2. If nothing matches, the first listing
    // falls back on the default output and then on row 0, the second directly on row 0. Without
    // rows, current is -1.
    const std::vector<Case> cases{
        {"no host API of the preferred name: every output, plain suffix, no default",
         {{"Speakers", "MME", 0, 2}, {"Mic", "MME", 2, 0}, {"Primary Sound Driver", "Windows DirectSound", 0, 2}},
         -1,
         "",
         {"Speakers · 48 kHz #0", "Primary Sound Driver · 48 kHz #2"},
         0},
        {"the preferred host API without outputs: every host API's outputs, bracketed",
         {{"USB Mic (hw:1,0)", "ALSA", 2, 0}, {"system", "JACK Audio Connection Kit", 2, 2}, {"Out", "OSS", 0, 8}},
         -1,
         "",
         {"system [JACK Audio Connection Kit] · 48 kHz #1", "Out [OSS] · 48 kHz #2"},
         0},
        {"only the preferred host API's outputs; its default output without a saved name",
         {{"HDMI 0 (hw:0,3)", "ALSA", 0, 8}, {"pulse", "ALSA", 32, 32}, {"system", "JACK Audio Connection Kit", 2, 2}},
         1,
         "",
         {"HDMI 0 (hw:0,3) · 48 kHz #0", "pulse · 48 kHz #1"},
         1},
        {"an exact saved name wins over the default",
         {{"USB Audio Pro", "ALSA", 0, 2}, {"USB Audio", "ALSA", 0, 2}},
         0,
         "USB Audio",
         {"USB Audio Pro · 48 kHz #0", "USB Audio · 48 kHz #1"},
         1},
        {"a device whose name begins with the saved one does not match: the default stands",
         {{"HDMI", "ALSA", 0, 2}, {"USB Audio Pro", "ALSA", 0, 2}},
         0,
         "USB Audio",
         {"HDMI · 48 kHz #0", "USB Audio Pro · 48 kHz #1"},
         0},
        {"the match is case-sensitive",
         {{"HDMI", "ALSA", 0, 2}, {"usb audio", "ALSA", 0, 2}},
         0,
         "USB Audio",
         {"HDMI · 48 kHz #0", "usb audio · 48 kHz #1"},
         0},
        {"two devices of the saved name: the later",
         {{"Speakers", "ALSA", 0, 2}, {"Speakers", "ALSA", 0, 2}, {"HDMI", "ALSA", 0, 2}},
         2,
         "Speakers",
         {"Speakers · 48 kHz #0", "Speakers · 48 kHz #1", "HDMI · 48 kHz #2"},
         1},
        {"the saved device absent: the default",
         {{"Speakers", "ALSA", 0, 2}, {"HDMI", "ALSA", 0, 2}},
         1,
         "Gone",
         {"Speakers · 48 kHz #0", "HDMI · 48 kHz #1"},
         1},
        {"no default output (-1): the first row",
         {{"Speakers", "ALSA", 0, 2}, {"HDMI", "ALSA", 0, 2}},
         -1,
         "Gone",
         {"Speakers · 48 kHz #0", "HDMI · 48 kHz #1"},
         0},
        {"fallback listing: a device named inside the saved text matches, the last such row",
         {{"Mic", "ALSA", 2, 0},
          {"Speakers", "OSS", 0, 2},
          {"Speakers Deluxe", "OSS", 0, 2},
          {"Spea", "OSS", 0, 2},
          {"Radio", "OSS", 0, 2}},
         -1,
         "Speakers [OSS] · 48 kHz",
         {"Speakers [OSS] · 48 kHz #1", "Speakers Deluxe [OSS] · 48 kHz #2", "Spea [OSS] · 48 kHz #3",
          "Radio [OSS] · 48 kHz #4"},
         2},
        {"fallback listing: the preferred host API's default plays no part",
         {{"Mic", "ALSA", 2, 0}, {"Speakers", "OSS", 0, 2}, {"Radio", "OSS", 0, 2}},
         2,
         "",
         {"Speakers [OSS] · 48 kHz #1", "Radio [OSS] · 48 kHz #2"},
         0},
        {"capture-only devices never listed; no output at all: no row",
         {{"Mic", "ALSA", 2, 0}, {"Line In", "OSS", 2, 0}},
         -1,
         "Mic",
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceTable table = table_of(c.devices);
        // The default is set after the table is built, as table_of() leaves it alone. If a case
        // lists no "ALSA" device, the loop finds nothing and its alsa_default has no effect.
        for (audio::HostApiInfo& api : table.host_apis)
            if (api.name == "ALSA") api.default_output_device = c.alsa_default;
        const OutputDeviceList list = output_device_list(snapshot_of(table), "ALSA", c.saved);
        std::vector<std::string> rows;
        for (const OutputDeviceRow& row : list.rows) {
            // Each row keeps the plain device name beside its text, which has the rate and perhaps
            // the host API added.
            EXPECT_EQ(row.bare_name, table.devices[static_cast<std::size_t>(row.device_index)].info.name);
            rows.push_back(row.text + " #" + std::to_string(row.device_index));
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(list.current_row, c.current);
    }
}

TEST(DeviceDiscovery, TheAecChoicePrefersANewKitSpeakerThenThePickThenAnyKitSpeaker) {
    using Names = std::vector<std::string>;
    using Seen = std::set<std::string>;
    // Row 0 is "Same as Output", so a name at position n is row n + 1. Among kit speakers not seen
    // before, the last one wins: with nothing seen, A and B are both new and B, at position 2,
    // gives row 3. With all names seen, the pick "Speakers" gives row 2, its first occurrence; an
    // empty pick keeps row 0. A pick that is gone leads to the first kit speaker, row 1, or to row
    // 0 if there is none.
    const Names names{"Velmora Raw A", "Speakers", "VELMORA RAW B", "Speakers"};
    EXPECT_EQ(choose_aec_output(names, std::nullopt, {}).row, 3) << "every name is new at the first fill";
    EXPECT_EQ(choose_aec_output(names, "Speakers", {"Velmora Raw A", "Speakers"}).row, 3) << "B is new";
    EXPECT_EQ(choose_aec_output(names, "Speakers", Seen(names.begin(), names.end())).row, 2) << "the first of the name";
    EXPECT_EQ(choose_aec_output(names, "", Seen(names.begin(), names.end())).row, 0) << "Same as Output kept";
    EXPECT_EQ(choose_aec_output(names, "Gone", Seen(names.begin(), names.end())).row, 1) << "the first kit speaker";
    EXPECT_EQ(choose_aec_output(Names{"Speakers"}, "Gone", {"Speakers"}).row, 0);
    EXPECT_EQ(choose_aec_output(Names{}, std::nullopt, {"Speakers"}).row, 0);
    EXPECT_EQ(choose_aec_output(names, std::nullopt, {}).seen, Seen({"Velmora Raw A", "Speakers", "VELMORA RAW B"}));
    // A speaker missing from the current names is forgotten, so it counts as new when it is
    // plugged in again and is then chosen before the pick.
    EXPECT_EQ(choose_aec_output(Names{"Speakers"}, std::nullopt, {"Velmora Raw A"}).seen, Seen({"Speakers"}))
        << "replaced, not merged";
}

TEST(DeviceDiscovery, TheFormatCheckAsksForStereoFloatAt48kAndCountsAFailureAsRefused) {
    FakeBackend backend;
    backend.output_rates = {48000.0};
    EXPECT_TRUE(output_device_takes_48k(backend, 3));
    EXPECT_TRUE(output_device_takes_48k(backend, std::nullopt)) << "the system default";
    backend.output_rates = {44100.0};
    EXPECT_FALSE(output_device_takes_48k(backend, 3));
    backend.output_rates = {48000.0};
    // The rate would be accepted here, so the refusal of device 3 comes from the failing check
    // alone. The system default is still accepted with the same switch on.
    backend.fail_output_check = true;
    EXPECT_FALSE(output_device_takes_48k(backend, 3));
    EXPECT_TRUE(output_device_takes_48k(backend, std::nullopt));
}

}  // namespace
}  // namespace tarkel::gui
