/*
 * Checks which ALSA cards device names refer to, which cards have an open capture substream, and
 * which device names belong to one kind of microphone. ProcTree writes status files into a
 * temporary folder laid out like /proc/asound, so the occupancy tests need no sound hardware. Both
 * card functions return a set of card numbers, which merges several devices or substreams of one
 * card.
 */
#include "gui/model/alsa_occupancy.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::TempDir;

TEST(PaAlsaCards, ReadsTheCardOfTheFirstHwTag) {
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        std::set<int> cards;
    };
    // A tag counts only when complete: bracket, digits, comma, digits, bracket. In the row with
    // three tags, the first fails on its letter, the search goes on to card 4 and ends there, so 5
    // is not added. The card number 99999999999 exceeds the 32-bit limit of 2147483647 and gives
    // no card instead of a wrapped one.
    const Case cases[] = {
        {"tag after the description", {"USB Audio: - (hw:2,0)"}, {2}},
        {"two-digit card and device", {"Quonn Raw: USB Audio (hw:10,3)"}, {10}},
        {"no parentheses", {"USB Audio hw:2,0"}, {}},
        {"a letter for a digit", {"USB Audio (hw:x,0)", "USB Audio (hw:2,y)"}, {}},
        {"no device number", {"USB Audio (hw:2,)", "USB Audio (hw:2)"}, {}},
        {"the first complete tag counts", {"odd (hw:a,0) real (hw:4,1) later (hw:5,0)"}, {4}},
        {"two devices of one card", {"A (hw:1,0)", "B (hw:1,1)"}, {1}},
        {"devices without a tag", {"default", "pulse", ""}, {}},
        {"no devices", {}, {}},
        {"a card number past int", {"X (hw:99999999999,0)"}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_pa_alsa_cards(row.devices), row.cards);
    }
}

// A /proc/asound tree as the kernel lays it out: card<N>/pcm<D><c|p>/sub<S>/status.
class ProcTree {
public:
    void status(const std::string& card, const std::string& pcm, const std::string& sub, const std::string& text) {
        dir_.write(fs::path(card) / pcm / sub / "status", text);
    }
    [[nodiscard]] const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The status text of an open substream, with several lines where a free one has the single word
// "closed".
constexpr const char* RUNNING =
    "state: RUNNING\nowner_pid   : 1234\ntrigger_time: 5.1\ntstamp      : 0.0\ndelay       : 96\n"
    "avail       : 96\navail_max   : 1056\n-----\nhw_ptr      : 4800\nappl_ptr    : 4896\n";

TEST(AlsaBusyCaptureCards, OpenCaptureSubstreamsMarkTheirCard) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> files;  // card, pcm, sub, status text
        std::set<int> busy;
    };
    // A substream is busy unless its status, stripped of blanks, is "closed"; that is why the
    // empty status marks card 3. Only pcm folders ending in c are looked at, so playback does not
    // occupy a card. Folder names must match as a whole: card1x is not read as card 1, nor xsub0
    // as sub0.
    const Case cases[] = {
        {"closed with a newline", {{"card0", "pcm0c", "sub0", "closed\n"}}, {}},
        {"a running stream", {{"card0", "pcm0c", "sub0", RUNNING}}, {0}},
        {"an empty status", {{"card3", "pcm0c", "sub0", ""}}, {3}},
        {"blanks around closed", {{"card0", "pcm0c", "sub0", "  closed \r\n"}}, {}},
        {"playback only", {{"card0", "pcm0p", "sub0", RUNNING}, {"card1", "pcm3p", "sub1", ""}}, {}},
        {"card0 and card12",
         {{"card0", "pcm0c", "sub0", RUNNING},
          {"card12", "pcm1c", "sub0", RUNNING},
          {"card5", "pcm0c", "sub0", "closed\n"}},
         {0, 12}},
        {"two open substreams of one card",
         {{"card1", "pcm0c", "sub0", RUNNING},
          {"card1", "pcm0c", "sub1", RUNNING},
          {"card1", "pcm2c", "sub0", RUNNING}},
         {1}},
        {"one open among closed", {{"card2", "pcm0c", "sub0", "closed\n"}, {"card2", "pcm0c", "sub1", RUNNING}}, {2}},
        {"card1x is no card", {{"card1x", "pcm0c", "sub0", RUNNING}, {"card4", "pcm0c", "sub0", RUNNING}}, {4}},
        {"names outside the pattern",
         {{"cards", "pcm0c", "sub0", RUNNING},
          {"card6", "xpcm0c", "sub0", RUNNING},
          {"card7", "pcm0c", "xsub0", RUNNING}},
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new tree for each row, or the files of earlier rows would mark their cards busy here
        // too.
        ProcTree tree;
        for (const auto& file : row.files) tree.status(file[0], file[1], file[2], file[3]);
        EXPECT_EQ(_alsa_busy_capture_cards(tree.path()), row.busy);
    }
}

TEST(AlsaBusyCaptureCards, UnreadableStatusFilesAreSkipped) {
    ProcTree tree;
    // The one readable status; finding card 8 shows that a failure at another card does not end
    // the scan.
    tree.status("card8", "pcm0c", "sub0", RUNNING);
    // A status that is a folder cannot be read by anyone, root included.
    fs::create_directories(tree.path() / "card2" / "pcm0c" / "sub0" / "status");
    // A file without read permission; root reads it anyway, so only other users build this one.
    const bool root = ::geteuid() == 0;
    const fs::path locked = tree.path() / "card9" / "pcm0c" / "sub0" / "status";
    if (!root) {
        tree.status("card9", "pcm0c", "sub0", RUNNING);
        // Taken away only after the write, which needs the permission itself.
        fs::permissions(locked, fs::perms::none);
    }
    // An unreadable status is not taken for an open substream, although an empty one is.
    EXPECT_EQ(_alsa_busy_capture_cards(tree.path()), std::set<int>{8});
    if (!root) fs::permissions(locked, fs::perms::owner_all);
}

TEST(AlsaBusyCaptureCards, NoProcFolderGivesNoCards) {
    TempDir dir;
    EXPECT_EQ(_alsa_busy_capture_cards(dir / "no_such_folder"), std::set<int>{});
    // Now the path exists but cannot be listed as a folder; the answer is the same empty set, with
    // no exception.
    dir.write("asound", "a file, not a folder");
    EXPECT_EQ(_alsa_busy_capture_cards(dir / "asound"), std::set<int>{});
}

TEST(DuntDeviceName, MatchesEitherFirmwaresNameInAnyCase) {
    struct Case {
        const char* name;
        bool dunt;
    };
    // The row one letter short of the first name fails, and so does the one that shares only its
    // first word.
    const Case cases[] = {
        {"Microphone (Velmora Dunt)", true},
        {"MICROPHONE (VELMORA DUNT)", true},
        {"Microphone (fennick)", true},
        {"MICROPHONE (FENNICK)", true},
        {"Velmora Raw (hw:1,0)", false},
        {"Velmora Dun", false},
        {"", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_is_dunt_device_name(row.name), row.dunt);
    }
}

}  // namespace
}  // namespace tarkel::gui
