/*
 * Runs fake device tables through the list builder and compares the rows, the selection and the
 * seen keys it returns. The fixture's fill() loads a table into the fake backend, takes a snapshot
 * and calls input_device_list with the rules of the chosen system, while shown() turns the result
 * into text lines. State passes between two fills only through kept(), whose seen set, row text
 * and rate decide what counts as new and what stays selected. The later tests cover the board
 * lookup, the rate checks and the parsing of a row's text.
 */
#include "gui/model/input_device_list.h"

#include "audio/tests/fake_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::Os;
using audio::rules_for;
using audio::SampleFormat;
using audio::testing::FakeBackend;
using audio::testing::FakeDeviceTable;

// The input the Input list had selected when it was filled again.
struct Previous {
    // Keys of the listed devices: the lower-case name, a bar and the board id, as in "velmora
    // raw|0123abcd-4567abcd". The id part is empty when none is known, and an empty set makes each
    // device new.
    std::set<std::string> seen;
    std::string text;
    int rate = 0;
};

using Ids = std::map<std::string, std::string>;

// A board snapshot that knows the ids of some device names and records what it was asked.
class FakeBoards : public BoardSnapshot {
public:
    explicit FakeBoards(Ids ids = {}, bool throws = false) : ids_(std::move(ids)), throws_(throws) {}
    std::optional<std::string> board_id_for(std::string_view pa_name, std::string_view hostapi,
                                            std::optional<int> ordinal, std::optional<int> total) const override {
        asked.emplace_back(std::string(pa_name), std::string(hostapi), ordinal, total);
        if (throws_) throw std::runtime_error("serial port busy");
        // An id filed under name#ordinal wins over one filed under the bare name. With ordinal 1,
        // "Microphone (Velmora Raw)" first looks for "Microphone (Velmora Raw)#1"; without an
        // ordinal both searches use the bare name.
        const auto found = ids_.find(std::string(pa_name) + (ordinal ? "#" + std::to_string(*ordinal) : ""));
        if (found != ids_.end()) return found->second;
        const auto by_name = ids_.find(std::string(pa_name));
        return by_name == ids_.end() ? std::nullopt : std::optional<std::string>(by_name->second);
    }
    mutable std::vector<std::tuple<std::string, std::string, std::optional<int>, std::optional<int>>> asked;

private:
    Ids ids_;
    bool throws_;
};

class InputDeviceListTest : public ::testing::Test {
protected:
    // The rate callback captures the local rules by reference, and the default boards object is a
    // temporary, so neither may be used after the call.
    InputDeviceList fill(const FakeDeviceTable& table, Os os, const Previous& previous = {},
                         const std::set<std::string>& declined = {}, const BoardSnapshot& boards = FakeBoards()) {
        // The table has to be in place before the snapshot is taken, because the snapshot and the
        // later rate checks both read this backend and must agree on device indexes.
        backend.table = table;
        const DeviceSnapshot snapshot = query_device_snapshot(backend);
        const audio::PlatformRules rules = rules_for(os);
        return input_device_list(
            {.snapshot = snapshot,
             .rules = rules,
             .boards = boards,
             .supported_rates = [&](int idx) { return input_supported_rates(backend, rules, idx); },
             .previous_seen = previous.seen,
             .declined = declined,
             .current_text = previous.text,
             .current_rate = previous.rate,
             .unsupported_suffix = "  — unsupported sample rate"});
    }
    // Each row as its text, "[variant key]" when it has one and "(off)" when disabled; the
    // selected row marked "> ".
    static std::vector<std::string> shown(const InputDeviceList& list) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
            const InputListRow& row = list.rows[i];
            lines.push_back((static_cast<int>(i) == list.selected ? "> " : "") + row.text +
                            (row.variant_key ? " [" + *row.variant_key + "]" : "") + (row.enabled ? "" : " (off)"));
        }
        return lines;
    }
    // What the window keeps of a fill when row `row` (the selected one by default) is chosen.
    static Previous kept(const InputDeviceList& list, std::optional<int> row = std::nullopt) {
        // With no row given the list must have a valid selection, since at() throws on an index
        // out of range. The seen set comes from the whole list, not from the chosen row.
        const InputListRow& chosen = list.rows.at(static_cast<std::size_t>(row.value_or(list.selected)));
        return {list.seen, chosen.text, chosen.data.rate};
    }

    FakeBackend backend;
};

// ---- the edge list, one table over every system's rules ----

FakeDeviceTable linux_card(std::set<double> card_rates, bool with_quonn) {
    // The card is device 0 and the default input, the board device 1. The board accepts two rates
    // and so gives two rows.
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2, std::move(card_rates));
    if (with_quonn) table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 2, {48000.0, 16000.0});
    return table;
}

// The defaults on the later members let a case name only what it needs; designated initialisers
// must keep the declaration order.
struct EdgeCase {
    const char* name;
    Os os;
    FakeDeviceTable table;
    // A fill before this one and the row the user picked then (none: its own selection).
    std::optional<FakeDeviceTable> before = std::nullopt;
    std::optional<int> picked_before = std::nullopt;
    std::set<std::string> declined = {};
    // In the notation of shown(). A variant key is expected only on devices with more than one
    // rate row; left empty, the list must be empty.
    std::vector<std::string> rows = {};
};

std::vector<EdgeCase> edge_cases() {
    std::vector<EdgeCase> cases;
    // The earlier fill has seen only the card, so the board's key is new and its first row, 48
    // kHz, is selected in place of the card.
    cases.push_back(
        {.name = "a Quonn board plugged in while another device is selected takes the selection",
         .os = Os::Linux,
         .table = linux_card({48000.0}, true),
         .before = linux_card({48000.0}, false),
         .rows = {"HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz",
                  "> Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]",
                  "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 16 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]"}});
    // The Grellis and both Quonn pins of WDM-KS; the stereo mix is blocked, the headset is a render pin.
    cases.push_back(
        {.name = "of two new Quonn boards the one listed later is selected",
         .os = Os::Windows,
         .table = audio::testing::windows_device_table(),
         .rows = {"Microphone (Velmora Grellis USB Audio)  (2 ch) · 48 kHz",
                  "Microphone (Velmora Raw)  (12 ch) · 48 kHz", "> Microphone (Velmora Raw)  (12 ch) · 48 kHz"}});
    {
        FakeDeviceTable table;
        const int core = table.add_host_api("Core Audio", 0);
        table.add_device("MacBook Pro Microphone", core, 1, 0);
        table.add_device("Velmora Dunt", core, 4, 0);
        table.add_device("Velmora Raw", core, 12, 0);
        table.add_device("BlackHole 2ch", core, 2, 2);
        cases.push_back({.name = "a new Quonn board wins over a new Dunt board",
                         .os = Os::macOS,
                         .table = table,
                         .rows = {"MacBook Pro Microphone  (1 ch) · 48 kHz", "Velmora Dunt  (4 ch) · 48 kHz",
                                  "> Velmora Raw  (12 ch) · 48 kHz"}});
        // Index 1 is the Dunt board and index 2 the Raw board, which is removed. With 3 inputs in
        // place of 4 the Dunt name no longer counts as a board, so the selection stays on the
        // default input.
        FakeDeviceTable three = table;
        three.devices[1].info.max_input_channels = 3;
        three.devices.erase(three.devices.begin() + 2);
        cases.push_back({.name = "a Dunt name with 3 inputs is an ordinary device",
                         .os = Os::macOS,
                         .table = three,
                         .rows = {"> MacBook Pro Microphone  (1 ch) · 48 kHz", "Velmora Dunt  (3 ch) · 48 kHz"}});
    }
    // Row 1 of the earlier fill is the card at 16 kHz. Both tables are equal, so no key is new and
    // the exact row comes back, not merely the first row of its device.
    cases.push_back(
        {.name = "a repopulate keeps the chosen row and an old Quonn board does not take it",
         .os = Os::Linux,
         .table = linux_card({48000.0, 16000.0}, true),
         .before = linux_card({48000.0, 16000.0}, true),
         .picked_before = 1,
         .rows = {
             "HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz [HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch)]",
             "> HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 16 kHz [HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch)]",
             "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]",
             "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 16 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]"}});
    // The user had the card at 16 kHz, and the new table offers it at 48 kHz alone. The old row
    // text matches no row any more, so the selection falls back to the card. The board was seen
    // before and does not take over.
    cases.push_back(
        {.name = "a repopulate without the chosen rate takes the device's first row",
         .os = Os::Linux,
         .table = linux_card({48000.0}, true),
         .before = linux_card({48000.0, 16000.0}, true),
         .picked_before = 1,
         .rows = {"> HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz",
                  "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]",
                  "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 16 kHz [Velmora Raw: USB Audio (hw:2,0)  (12 ch)]"}});
    {
        FakeDeviceTable table;
        const int wdmks = table.add_host_api("Windows WDM-KS", 0);
        table.add_device("Loopback Capture", wdmks, 2, 0);
        table.add_device("Microphone (Velmora Raw Loopback)", wdmks, 12, 0);
        cases.push_back({.name = "Windows hides a loopback unless it is a Quonn board",
                         .os = Os::Windows,
                         .table = table,
                         .rows = {"> Microphone (Velmora Raw Loopback)  (12 ch) · 48 kHz"}});
        FakeDeviceTable alsa;
        const int api = alsa.add_host_api("ALSA", 0);
        alsa.add_device("Loopback: PCM (hw:3,0)", api, 2, 2);
        alsa.add_device("Velmora Raw Loopback (hw:4,0)", api, 12, 2);
        cases.push_back({.name = "Linux hides a loopback unless it is a Quonn board",
                         .os = Os::Linux,
                         .table = alsa,
                         .rows = {"> Velmora Raw Loopback (hw:4,0)  (12 ch) · 48 kHz"}});
        // Declined entries are whole device names in lower case. Both devices are declined here,
        // yet the board's row stays.
        FakeDeviceTable declined;
        const int hw = declined.add_host_api("ALSA", 0);
        declined.add_device("Velmora Grellis: USB Audio (hw:1,0)", hw, 2, 0);
        declined.add_device("Velmora Raw: USB Audio (hw:2,0)", hw, 12, 0);
        cases.push_back({.name = "a declined device is hidden, a Quonn board never",
                         .os = Os::Linux,
                         .table = declined,
                         .declined = {"velmora grellis: usb audio (hw:1,0)", "velmora raw: usb audio (hw:2,0)"},
                         .rows = {"> Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz"}});
    }
    {
        // No name carries an (hw:) address, so there is no raw device to narrow the list to; the
        // monitor source is still dropped. Default input 1 selects the first of that device's two
        // rows. 44.1 kHz adds no row because it is not a pipeline rate, so pulse has one row and
        // no variant key.
        FakeDeviceTable table;
        const int alsa = table.add_host_api("ALSA", 1);
        table.add_device("pulse", alsa, 32, 32, {48000.0, 44100.0});
        table.add_device("default", alsa, 32, 32, {48000.0, 32000.0});
        table.add_device("Monitor of Built-in Audio Analog Stereo", alsa, 2, 0);
        cases.push_back({.name = "with no raw device every input is listed and the default input selected",
                         .os = Os::Linux,
                         .table = table,
                         .rows = {"pulse  (32 ch) · 48 kHz", "> default  (32 ch) · 48 kHz [default  (32 ch)]",
                                  "default  (32 ch) · 32 kHz [default  (32 ch)]"}});
    }
    {
        // The default input, device 0, takes 44.1 kHz only and cannot be chosen, so the selection
        // moves to the first enabled row. The greyed device keeps one row that explains why.
        FakeDeviceTable table;
        const int core = table.add_host_api("Core Audio", 0);
        table.add_device("USB Mic", core, 2, 0, {44100.0});
        table.add_device("Studio Interface", core, 8, 0, {48000.0, 16000.0});
        table.add_device("Headset", core, 1, 0, {32000.0});
        cases.push_back(
            {.name = "a device without a pipeline rate is greyed and never selected",
             .os = Os::macOS,
             .table = table,
             .rows = {"USB Mic  (2 ch)  — unsupported sample rate (off)",
                      "> Studio Interface  (8 ch) · 48 kHz [Studio Interface  (8 ch)]",
                      "Studio Interface  (8 ch) · 16 kHz [Studio Interface  (8 ch)]", "Headset  (1 ch) · 32 kHz"}});
        FakeDeviceTable only_off;
        only_off.add_host_api("Core Audio", 0);
        only_off.add_device("USB Mic", 0, 2, 0, {44100.0});
        cases.push_back({.name = "only disabled rows select nothing",
                         .os = Os::macOS,
                         .table = only_off,
                         .rows = {"USB Mic  (2 ch)  — unsupported sample rate (off)"}});
        FakeDeviceTable nothing;
        nothing.add_host_api("Core Audio", 1);
        nothing.add_device("MacBook Pro Speakers", 0, 0, 2);
        nothing.add_device("BlackHole 2ch", 0, 2, 2);
        cases.push_back({.name = "nothing passing the filters gives an empty list", .os = Os::macOS, .table = nothing});
    }
    return cases;
}

// Previous stays empty for a case without an earlier fill, so its devices all count as new. The
// earlier fill runs without declined names; they apply to the fill under test alone. The fixture
// is shared by all cases, but fill() replaces the backend's table each time.
TEST_F(InputDeviceListTest, RowsAndSelectionFollowTheBoardsTheDevicesAndThePreviousChoice) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        Previous previous;
        if (c.before) {
            const InputDeviceList first = fill(*c.before, c.os);
            previous = kept(first, c.picked_before);
        }
        const InputDeviceList list = fill(c.table, c.os, previous, c.declined);
        EXPECT_EQ(shown(list), c.rows);
    }
}

TEST_F(InputDeviceListTest, RowDataCarriesTheDeviceItsWidthTheBoardFlagAndTheRate) {
    FakeDeviceTable table;
    const int core = table.add_host_api("Core Audio", 0);
    table.add_device("USB Mic", core, 2, 0, {44100.0});
    table.add_device("Velmora Raw", core, 12, 0, {48000.0, 32000.0});
    const InputDeviceList list = fill(table, Os::macOS);
    ASSERT_EQ(list.rows.size(), 3u);
    // The fields are device index, input channels, board flag and rate. The greyed device keeps a
    // row with rate 0, while the board gives two rows with the same index 1, highest rate first.
    EXPECT_EQ(list.rows[0].data, (InputDeviceRow{0, 2, false, 0}));
    EXPECT_EQ(list.rows[1].data, (InputDeviceRow{1, 12, true, 48000}));
    EXPECT_EQ(list.rows[2].data, (InputDeviceRow{1, 12, true, 32000}));
    EXPECT_EQ(list.seen, (std::set<std::string>{"usb mic|", "velmora raw|"}))
        << "a disabled device is seen too; the stand-in board lookup leaves the id part empty";
}

TEST_F(InputDeviceListTest, AHiddenDeviceLeavesTheSeenSetAndCountsAsNewWhenItReturns) {
    const InputDeviceList first = fill(linux_card({48000.0}, true), Os::Linux);
    // The row kept here is the card's, which the declined name then hides. The only device left is
    // the board, so it becomes the selected one.
    const InputDeviceList declined =
        fill(linux_card({48000.0}, true), Os::Linux, kept(first, 0), {"hda intel pch: alc897 analog (hw:0,0)"});
    EXPECT_EQ(declined.seen, (std::set<std::string>{"velmora raw: usb audio (hw:2,0)|"}));
    // The card is new again but only a board's appearance takes the selection.
    const InputDeviceList back = fill(linux_card({48000.0}, true), Os::Linux, kept(declined));
    EXPECT_EQ(back.seen.size(), 2u);
    EXPECT_EQ(back.rows.at(static_cast<std::size_t>(back.selected)).data.device_index, 1);
}

// ---- board ids ----

TEST_F(InputDeviceListTest, QuonnRowsShowTheShortBoardIdAndSeenKeysCarryIt) {
    FakeDeviceTable table;
    const int core = table.add_host_api("Core Audio", 0);
    table.add_device("Velmora Raw", core, 12, 0);
    table.add_device("Velmora Grellis", core, 2, 0);
    const FakeBoards boards(Ids{{"Velmora Raw", "0123abcd-4567abcd"}, {"Velmora Grellis", "89abcdef-01234567"}});
    const InputDeviceList list = fill(table, Os::macOS, {}, {}, boards);
    // The row shows the last four characters of the id, abcd out of 0123abcd-4567abcd, while the
    // seen key holds the whole id.
    EXPECT_EQ(shown(list), (std::vector<std::string>{"> Velmora Raw  (12 ch) · #abcd · 48 kHz",
                                                     "Velmora Grellis  (2 ch) · 48 kHz"}));
    EXPECT_EQ(list.seen, (std::set<std::string>{"velmora raw|0123abcd-4567abcd", "velmora grellis|"}));
    EXPECT_EQ(boards.asked.size(), 1u) << "only Quonn rows are looked up";
}

TEST_F(InputDeviceListTest, ABoardWhoseIdBecomesKnownCountsAsNew) {
    FakeDeviceTable table;
    // The default input is the interface, device 1, so the final selection of row 0 cannot come
    // from the default.
    const int core = table.add_host_api("Core Audio", 1);
    table.add_device("Velmora Raw", core, 12, 0);
    table.add_device("Studio Interface", core, 8, 0);
    const InputDeviceList first = fill(table, Os::macOS);
    // The user moves to the interface; the board is old news until its id shows up.
    const InputDeviceList same = fill(table, Os::macOS, kept(first, 1));
    EXPECT_EQ(same.selected, 1);
    const FakeBoards boards(Ids{{"Velmora Raw", "0123abcd-4567ef01"}});
    // The key changes from "velmora raw|" to "velmora raw|0123abcd-4567ef01", which is not in the
    // kept set, so the board takes the selection from the interface.
    const InputDeviceList known = fill(table, Os::macOS, kept(same), {}, boards);
    EXPECT_EQ(known.selected, 0);
    EXPECT_EQ(known.rows[0].text, "Velmora Raw  (12 ch) · #ef01 · 48 kHz");
}

TEST_F(InputDeviceListTest, QuonnPinsOnTheRawHostApiAreCountedForTheBoardLookup) {
    // The two pins have the same name, so their ids are filed by ordinal: the first pin is 0 and
    // the second 1, out of a total of 2.
    const FakeBoards boards(
        Ids{{"Microphone (Velmora Raw)#0", "00000000-0000aaaa"}, {"Microphone (Velmora Raw)#1", "00000000-0000bbbb"}});
    const InputDeviceList list = fill(audio::testing::windows_device_table(), Os::Windows, {}, {}, boards);
    using Asked = std::tuple<std::string, std::string, std::optional<int>, std::optional<int>>;
    EXPECT_EQ(boards.asked, (std::vector<Asked>{{"Microphone (Velmora Raw)", "Windows WDM-KS", 0, 2},
                                                {"Microphone (Velmora Raw)", "Windows WDM-KS", 1, 2}}));
    EXPECT_EQ(list.rows[1].text, "Microphone (Velmora Raw)  (12 ch) · #aaaa · 48 kHz");
    EXPECT_EQ(list.rows[2].text, "Microphone (Velmora Raw)  (12 ch) · #bbbb · 48 kHz");
    // One key for the Grellis and one for each board. With no ids both boards would give the same
    // key and the set would hold 2.
    EXPECT_EQ(list.seen.size(), 3u) << "two identical boards keep two seen keys";

    // Without a raw host API no ordinal is given.
    FakeDeviceTable table;
    // WASAPI is not the raw host API of the Windows rules, so the lookup gets no ordinal and a
    // total of 0 even though one board is listed.
    table.add_host_api("Windows WASAPI", 0);
    table.add_device("Microphone (Velmora Raw)", 0, 12, 0);
    const FakeBoards plain;
    (void)fill(table, Os::Windows, {}, {}, plain);
    EXPECT_EQ(plain.asked, (std::vector<Asked>{{"Microphone (Velmora Raw)", "Windows WASAPI", std::nullopt, 0}}));
}

TEST_F(InputDeviceListTest, AFailingBoardLookupOnlyDropsTheId) {
    FakeDeviceTable table;
    table.add_host_api("Core Audio", 0);
    table.add_device("Velmora Raw", 0, 12, 0);
    // The lookup throws inside the fill, and the exception must not escape: the row is still
    // listed and selected, with the same key as a board whose id is unknown.
    const InputDeviceList list = fill(table, Os::macOS, {}, {}, FakeBoards(Ids{}, true));
    EXPECT_EQ(shown(list), (std::vector<std::string>{"> Velmora Raw  (12 ch) · 48 kHz"}));
    EXPECT_EQ(list.seen, (std::set<std::string>{"velmora raw|"}));
}

TEST(BoardIdentityTest, TheStandInKnowsNoBoard) {
    EXPECT_EQ(no_board_identity()->snapshot()->board_id_for("Velmora Raw", "ALSA", 0, 1), std::nullopt);
}

// ---- supported rates ----

// Counts the settings checks and can make some of them throw.
class CountingBackend : public FakeBackend {
public:
    // Checks in call order, recorded before a throw, so failed ones count too.
    std::vector<std::pair<double, SampleFormat>> checks;
    std::optional<audio::RawInputSettings> extra;
    std::set<double> throwing;

protected:
    bool query_input_format(int device, std::optional<int> channels, double sample_rate, SampleFormat format,
                            const std::optional<audio::RawInputSettings>& settings) override {
        checks.emplace_back(sample_rate, format);
        extra = settings;
        if (throwing.contains(sample_rate)) throw audio::AudioDeviceError("Invalid sample rate [PaErrorCode -9997]");
        return FakeBackend::query_input_format(device, channels, sample_rate, format, settings);
    }
};

TEST(InputSupportedRatesTest, PipelineRatesHighestFirstInEitherFormat) {
    CountingBackend backend;
    const int core = backend.table.add_host_api("Core Audio");
    const int both = backend.table.add_device("48 and 16", core, 2, 0, {48000.0, 16000.0});
    const int cd = backend.table.add_device("CD only", core, 2, 0, {44100.0});
    const int int32 = backend.table.add_device("int32 only", core, 2, 0, {});
    backend.table.devices[static_cast<std::size_t>(int32)].accepts = {{48000.0, SampleFormat::int32}};
    const audio::PlatformRules mac = rules_for(Os::macOS);

    EXPECT_EQ(input_supported_rates(backend, mac, both), (std::vector<int>{48000, 16000}));
    EXPECT_EQ(input_supported_rates(backend, mac, cd), std::vector<int>{});
    // Only indexes 0 to 2 exist; an unknown index gives an empty list and no exception.
    EXPECT_EQ(input_supported_rates(backend, mac, 17), std::vector<int>{}) << "a stale index";
    backend.checks.clear();
    EXPECT_EQ(input_supported_rates(backend, mac, int32), std::vector<int>{48000});
    // 48 kHz fails as float32 and passes as int32, then 32 and 16 kHz fail in both formats: 2 + 2
    // + 2 checks.
    EXPECT_EQ(backend.checks.size(), 6u) << "three rates, two formats, no more";
    EXPECT_EQ(backend.checks[0], std::make_pair(48000.0, SampleFormat::float32));
    EXPECT_EQ(backend.checks[1], std::make_pair(48000.0, SampleFormat::int32));
    ASSERT_TRUE(backend.extra) << "Core Audio checks with the settings that refuse a converter";
    EXPECT_TRUE(backend.extra->fail_if_conversion_required);

    backend.checks.clear();
    (void)input_supported_rates(backend, mac, both);
    // 48 and 16 kHz pass at the first format and 32 kHz fails in both: 1 + 2 + 1 checks.
    EXPECT_EQ(backend.checks.size(), 4u) << "a format that passes ends that rate's checks";

    // The failure at 48 kHz must not end the search, because 16 kHz is still to be checked and is
    // the expected result.
    backend.throwing = {48000.0};
    EXPECT_EQ(input_supported_rates(backend, rules_for(Os::Linux), both), std::vector<int>{16000})
        << "a check that fails drops only its rate";
}

TEST(InputRowDeviceNameTest, TheNameEndsAtTheFirstDoubleBlankParenthesis) {
    // The single blank before (hw:2,0) belongs to the name; only the two blanks before (12 ch) end
    // it. Text without that mark comes back whole, and an empty text stays empty.
    EXPECT_EQ(input_row_device_name("Velmora Raw (hw:2,0)  (12 ch) · #abcd · 48 kHz"), "Velmora Raw (hw:2,0)");
    EXPECT_EQ(input_row_device_name("Mic"), "Mic");
    EXPECT_EQ(input_row_device_name(""), "");
}

}  // namespace
}  // namespace tarkel::gui
