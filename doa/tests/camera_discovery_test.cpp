/*
 * Runs the camera listing, the default pick, the USB id match and the index cache against canned
 * platform facts, so results do not depend on the cameras of the machine. FakePlatform supplies
 * those facts through closures that read its fields at call time, which lets a test change the
 * attached cameras between two calls on the same platform or cache. The free functions are tested
 * first, mostly by tables of rows, then CameraIndexCache, whose list and match caches make the
 * order of calls matter. Log lines are compared in full, so a change of wording or spacing in them
 * fails here.
 */
#include "doa/camera_discovery.h"

#include "foundation/error.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

// A platform of canned facts that records which indices it probed.
struct FakePlatform {
    audio::Os os = audio::Os::Linux;
    std::map<int, std::string> names;
    std::map<int, std::string> usb_ids;
    std::map<int, bool> builtin;
    std::set<int> delivering;
    std::vector<int> probed;
    // The default succeeds with empty output, which parses to no cameras, so a test that does not
    // care about WMI can leave it alone.
    std::function<WmiQueryOutcome()> wmi = [] { return WmiQueryOutcome{0, ""}; };
    // The closures capture this, so the fake must outlive the returned platform and stay at its
    // address. Changes to names, delivering or wmi are seen by platforms already handed out, but
    // os is copied here and must be set before the call.
    [[nodiscard]] CameraPlatform platform() {
        return {.os = os,
                .names_by_index = [this] { return names; },
                .usb_ids_by_index = [this] { return usb_ids; },
                .builtin_by_index = [this] { return builtin; },
                .delivers_frames =
                    [this](int index) {
                        // Recorded before the answer is known, so a node that is opened and
                        // delivers nothing still shows up in probed.
                        probed.push_back(index);
                        return delivering.contains(index);
                    },
                .run_wmi_query = [this] { return wmi(); }};
    }
};

TEST(CameraDiscovery, ListingFiltersVirtualNamesAndProbesLinuxNodes) {
    // A UVC camera's two nodes in a video4linux tree: only the first delivers.
    tarkel::testing::TempDir sys;
    sys.write("video0/name", "HD Pro Webcam\n");
    sys.write("video1/name", "HD Pro Webcam\n");
    sys.write("video4/name", "OBS Virtual Camera\n");
    FakePlatform linux_box;
    linux_box.names = audio::_camera_names_in(sys.path());
    // Index 3 would deliver but has no name in the tree, so it is neither probed nor listed. Index
    // 1 has a name and is probed but fails, and index 4 is dropped by its name before any probe,
    // which leaves {0} listed and {0, 1} probed.
    linux_box.delivering = {0, 3};
    EXPECT_EQ(list_available_cameras(6, linux_box.platform()), (std::vector<int>{0}));
    EXPECT_EQ(linux_box.probed, (std::vector<int>{0, 1}));
    // Usable names exist this time too, so the named nodes are the only candidates. Indices 2 to 5
    // are not tried even though both named nodes fail.
    linux_box.delivering = {};
    linux_box.probed.clear();
    EXPECT_TRUE(list_available_cameras(6, linux_box.platform()).empty()) << "no fallback probing";
    EXPECT_EQ(linux_box.probed, (std::vector<int>{0, 1}));

    struct Row {
        const char* name;
        audio::Os os;
        std::map<int, std::string> names;
        // An exclusive bound: with 6 the unfiltered probing covers 0 to 5, and with 0 there is
        // nothing to try.
        int max_probe;
        std::vector<int> expected;
        std::vector<int> probed;
    };
    // In the first row both names count as virtual, so no name is left and the indices are opened
    // one by one. In the third, "Kandinsky Cam" contains "ndi" and is dropped, because the filter
    // looks for the text anywhere in the name. The Windows rows take their result from the names
    // alone and leave probed empty.
    const std::vector<Row> rows = {
        {"all virtual: indices probed unfiltered",
         audio::Os::Linux,
         {{0, "DroidCam"}, {2, "v4l2loopback"}},
         6,
         {1, 4},
         {0, 1, 2, 3, 4, 5}},
        {"no names, max_probe 0", audio::Os::Windows, {}, 0, {}, {}},
        {"ndi inside a longer word", audio::Os::Windows, {{0, "Integrated Camera"}, {1, "Kandinsky Cam"}}, 6, {0}, {}},
        {"Windows opens nothing",
         audio::Os::Windows,
         {{0, "USB Camera"}, {1, "Snap Camera"}, {2, "Dock"}},
         6,
         {0, 2},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform fake;
        fake.os = row.os;
        fake.names = row.names;
        // The same for all rows, so the Windows rows prove that delivery is not consulted: {0, 2}
        // is expected there although neither index delivers.
        fake.delivering = {1, 4};
        EXPECT_EQ(list_available_cameras(row.max_probe, fake.platform()), row.expected);
        EXPECT_EQ(fake.probed, row.probed);
    }
}

TEST(CameraDiscovery, DefaultPickIsTheLastExternalIndex) {
    struct Row {
        const char* name;
        audio::Os os;
        std::vector<int> indices;
        std::map<int, bool> builtin;
        int expected;
    };
    // Built-in cameras are passed over from the end of the list: {0, 1, 2} with 2 built in gives
    // 1. When only a built-in camera is left it is still picked, and -1 is kept for an empty list.
    const std::vector<Row> rows = {
        {"empty", audio::Os::Windows, {}, {}, -1},
        {"Windows 0, 2", audio::Os::Windows, {0, 2}, {}, 2},
        {"Windows 2, 0: the last, not the largest", audio::Os::Windows, {2, 0}, {}, 0},
        {"macOS, the highest built in", audio::Os::macOS, {0, 1, 2}, {{2, true}}, 1},
        {"macOS, only the built-in one", audio::Os::macOS, {2}, {{2, true}}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform fake;
        fake.os = row.os;
        fake.builtin = row.builtin;
        EXPECT_EQ(autodetect_default_index(row.indices, fake.platform()), row.expected);
    }
}

TEST(CameraDiscovery, WmiOutputCasesAndQueryFailures) {
    struct Row {
        const char* name;
        int exit_status;
        const char* output;
        std::vector<WindowsCamera> expected;
    };
    // A lone object counts as a list of one, since a single camera may not come wrapped in an
    // array. A null or missing field becomes an empty string, and the entry is kept. A non-zero
    // exit status discards the output even when it is well-formed JSON. The doubled backslashes in
    // the raw strings are JSON escapes, so the parsed ids hold single ones.
    const Row rows[] = {
        {"a single object",
         0,
         R"({"Name":"USB Cam","DeviceID":"USB\\VID_0C45&PID_64AB\\1"})",
         {{"USB Cam", "USB\\VID_0C45&PID_64AB\\1"}}},
        {"a null name, non-objects skipped",
         0,
         R"([{"Name":null,"DeviceID":"X"}, 3, "text", {"Name":"B"}])",
         {{"", "X"}, {"B", ""}}},
        {"exit status 1", 1, R"([{"Name":"A","DeviceID":"B"}])", {}},
        {"blank output", 0, " \r\n", {}},
        {"no JSON", 0, "Get-CimInstance : access denied", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_windows_cameras({row.exit_status, row.output}), row.expected);
    }
    FakePlatform windows;
    windows.os = audio::Os::Windows;
    // A query that throws must not reach the caller: the error text ends up in one log line and
    // the result is an empty list.
    windows.wmi = []() -> WmiQueryOutcome { throw Error("powershell.exe did not finish within 5 s"); };
    tarkel::testing::CapturedStderr err;
    EXPECT_TRUE(enumerate_windows_cameras(windows.platform()).empty());
    EXPECT_EQ(err.text(), "[doa-cam] PowerShell enumerate failed: powershell.exe did not finish within 5 s\n");
    FakePlatform linux_box;
    linux_box.wmi = []() -> WmiQueryOutcome { throw Error("never run off Windows"); };
    EXPECT_TRUE(enumerate_windows_cameras(linux_box.platform()).empty());
}

TEST(CameraDiscovery, VidPidCrossReferenceByName) {
    const std::string id = "VID_0C45&PID_64AB";
    struct Row {
        const char* name;
        audio::Os os;
        std::map<int, std::string> names;
        std::map<int, std::string> usb_ids;
        std::string wmi_json;
        std::vector<int> indices;
        std::optional<std::string> vid_pid;
        int expected;
        // Kept apart from expected because a camera can be attached without being tied to an
        // index: the row where no name ties expects -1 together with true.
        bool present;
        std::string log;
    };
    // Two adjacent literals form one JSON array. The wanted camera's name is in lower case with a
    // blank at either end, so it equals "Tarkel Cam" only after trimming and case folding, while
    // the log must quote it unchanged.
    const std::string kit = R"([{"Name":"Other Cam","DeviceID":"USB\\VID_046D&PID_0825\\1"},)"
                            R"({"Name":" tarkel cam ","DeviceID":"USB\\VID_0C45&PID_64AB\\7"}])";
    // On Windows the id selects WMI entries, and their names are then compared with the names by
    // index, where one containing the other is enough. Candidates are tried in the order given, so
    // {1, 0} with two matching names yields 1. On macOS the USB ids by index are compared
    // directly, ignoring case, and neither names nor WMI are needed. An absent or empty id ends
    // the search without a log line.
    const std::vector<Row> rows = {
        {"absent id", audio::Os::Windows, {{0, "A"}}, {}, kit, {0}, std::nullopt, -1, false, ""},
        {"empty id", audio::Os::Windows, {{0, "A"}}, {}, kit, {0}, "", -1, false, ""},
        {"Windows, case and blanks differ",
         audio::Os::Windows,
         {{0, "Other Cam"}, {1, "Tarkel Cam"}},
         {},
         kit,
         {0, 1},
         id,
         1,
         true,
         "[doa-cam] VID/PID match: cv2 idx 1 ('Tarkel Cam') <-> WMI ' tarkel cam ' [USB\\VID_0C45&PID_64AB\\7]\n"},
        {"Windows, one name inside the other; an index past the names skipped",
         audio::Os::Windows,
         {{0, "Tarkel Cam (Video)"}},
         {},
         kit,
         {5, 0},
         "vid_0c45&pid_64ab",
         0,
         true,
         "[doa-cam] VID/PID match: cv2 idx 0 ('Tarkel Cam (Video)') <-> WMI ' tarkel cam ' "
         "[USB\\VID_0C45&PID_64AB\\7]\n"},
        {"Windows, two matching indices: the first listed",
         audio::Os::Windows,
         {{0, "Tarkel Cam"}, {1, "tarkel cam"}},
         {},
         kit,
         {1, 0},
         id,
         1,
         true,
         "[doa-cam] VID/PID match: cv2 idx 1 ('tarkel cam') <-> WMI ' tarkel cam ' [USB\\VID_0C45&PID_64AB\\7]\n"},
        {"Windows, attached but no name ties",
         audio::Os::Windows,
         {{0, "Integrated"}},
         {},
         kit,
         {0},
         id,
         -1,
         true,
         "[doa-cam] VID/PID 'VID_0C45&PID_64AB' PRESENT in WMI ([' tarkel cam ']) but no DSHOW name "
         "cross-referenced -- name mismatch. DSHOW=['Integrated']\n"},
        {"Windows, absent",
         audio::Os::Windows,
         {{0, "Other Cam"}},
         {},
         R"({"Name":"Other Cam","DeviceID":"X"})",
         {0},
         id,
         -1,
         false,
         "[doa-cam] VID/PID 'VID_0C45&PID_64AB' not present in WMI camera list\n"},
        {"Windows, no WMI cameras",
         audio::Os::Windows,
         {{0, "Other Cam"}},
         {},
         "",
         {0},
         id,
         -1,
         false,
         "[doa-cam] VID/PID match: no WMI cameras to cross-reference\n"},
        {"Linux",
         audio::Os::Linux,
         {{0, "Tarkel Cam"}},
         {},
         kit,
         {0},
         id,
         -1,
         false,
         "[doa-cam] VID/PID match: no DSHOW names to cross-reference\n"},
        {"macOS, lower-case id",
         audio::Os::macOS,
         {},
         {{0, "VID_05AC&PID_8600"}, {1, "VID_0C45&PID_64AB"}},
         "",
         {0, 1},
         "vid_0c45&pid_64ab",
         1,
         true,
         "[doa-cam] VID/PID match: cv2 idx 1 [VID_0C45&PID_64AB] (AVFoundation)\n"},
        {"macOS, absent",
         audio::Os::macOS,
         {},
         {{0, "VID_05AC&PID_8600"}},
         "",
         {0, 1},
         id,
         -1,
         false,
         "[doa-cam] VID/PID 'VID_0C45&PID_64AB' not among the AVFoundation cameras {0: 'VID_05AC&PID_8600'} "
         "(candidates [0, 1])\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform fake;
        fake.os = row.os;
        fake.names = row.names;
        fake.usb_ids = row.usb_ids;
        // The lambda owns a copy of the JSON and reports exit status 0, so rows differ only in the
        // text that WMI returns.
        fake.wmi = [json = row.wmi_json] { return WmiQueryOutcome{0, json}; };
        tarkel::testing::CapturedStderr err;
        EXPECT_EQ(match_camera_by_vid_pid(row.indices, row.vid_pid, fake.platform()), row.expected);
        // Compared before vid_pid_present runs, so the expected text covers the matching call
        // alone.
        EXPECT_EQ(err.text(), row.log);
        EXPECT_EQ(vid_pid_present(row.vid_pid, fake.platform()), row.present);
    }
}

// The caches over a Windows machine with cameras 0 to 2, camera 2 carrying the kit's id.
struct CacheOnWindows {
    FakePlatform fake;
    // Counts queries, which is how the tests tell a cached answer from a repeated match.
    int wmi_runs = 0;
    // A hand-moved clock in seconds. The query closure advances it and the cache's clock reads the
    // same double through its own shared pointer, so elapsed times are exact: one query moves it
    // from 10.0 to 10.25, logged as 250 ms.
    std::shared_ptr<double> now = std::make_shared<double>(10.0);
    std::unique_ptr<CameraIndexCache> cache;
    CacheOnWindows() {
        // Has to precede the platform() call below, which copies os. The names and the query could
        // be replaced later and would still take effect.
        fake.os = audio::Os::Windows;
        fake.names = {{0, "Integrated"}, {1, "Dock"}, {2, "Tarkel Cam"}};
        fake.wmi = [this] {
            ++wmi_runs;
            *now += 0.25;  // the query's cold start
            return WmiQueryOutcome{0, R"({"Name":"Tarkel Cam","DeviceID":"USB\\VID_0C45&PID_64AB\\1"})"};
        };
        // The cache ends up holding pointers into this object through the platform's closures, so
        // a CacheOnWindows must not be moved once built. Being declared last, the cache is also
        // destroyed before the fake it reads from.
        cache = std::make_unique<CameraIndexCache>(fake.platform(), [now = now] { return *now; });
    }
};

TEST(CameraIndexCache, PrewarmFillsOnceAndNeverReplacesAnEntry) {
    CacheOnWindows win;
    win.fake.names = {{0, "Integrated"}, {1, "Dock"}, {2, "Tarkel Cam"}};
    tarkel::testing::CapturedStderr err;
    win.cache->prewarm_camera_cache("VID_0C45&PID_64AB");
    EXPECT_EQ(win.cache->cached_camera_indices(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(win.cache->cached_vid_pid_match(), (std::map<std::string, int>{{"VID_0C45&PID_64AB", 2}}));
    const std::string first =
        "[doa-cam] VID/PID match: cv2 idx 2 ('Tarkel Cam') <-> WMI 'Tarkel Cam' "
        "[USB\\VID_0C45&PID_64AB\\1]\n"
        "[doa-cam] camera cache pre-warmed (250 ms) indices=[0, 1, 2] vid_pid='VID_0C45&PID_64AB'\n";
    EXPECT_EQ(err.text(), first);
    // Again: nothing enumerated or matched, only the line.
    win.fake.names = {};
    // With the names emptied, a new enumeration would give [] and a new match would run the query
    // or fail. The unchanged list, the single query and the 0 ms show that both answers came from
    // the caches.
    win.cache->prewarm_camera_cache("VID_0C45&PID_64AB");
    EXPECT_EQ(win.wmi_runs, 1);
    EXPECT_EQ(err.text(),
              first + "[doa-cam] camera cache pre-warmed (0 ms) indices=[0, 1, 2] vid_pid='VID_0C45&PID_64AB'\n");

    // A kit whose camera is not attached stores -1 for good.
    win.cache->prewarm_camera_cache("VID_1111&PID_2222");
    EXPECT_EQ(win.cache->cached_vid_pid_match().at("VID_1111&PID_2222"), -1);
    win.fake.names = {{0, "Integrated"}, {2, "Tarkel Cam"}};
    // The fresh list is {0, 2}, and the stored -1 is read as "no camera known" rather than
    // returned, so the last index wins. The entry itself is left at -1.
    EXPECT_EQ(win.cache->resolve_camera_index("VID_1111&PID_2222"), 2) << "a cached -1 takes the default pick";
    EXPECT_EQ(win.cache->cached_vid_pid_match().at("VID_1111&PID_2222"), -1);

    // Without an id: the list alone, the line says None; a failing listing writes its line.
    CacheOnWindows other;
    other.fake.names = {};
    tarkel::testing::CapturedStderr err2;
    other.cache->prewarm_camera_cache();
    // An empty list is still a stored value, unlike the failed listing further down, which leaves
    // the optional without one.
    EXPECT_EQ(other.cache->cached_camera_indices(), (std::vector<int>{}));
    EXPECT_EQ(err2.text(), "[doa-cam] camera cache pre-warmed (0 ms) indices=[] vid_pid=None\n");
    // A copy, so replacing one closure leaves the fake alone; the other closures still point into
    // it.
    CameraPlatform broken = other.fake.platform();
    broken.names_by_index = []() -> std::map<int, std::string> { throw Error("enumerator unavailable"); };
    CameraIndexCache failing(broken, [] { return 0.0; });
    tarkel::testing::CapturedStderr err3;
    // The exception is turned into a log line inside the call, since prewarming is not allowed to
    // fail its caller, and nothing is cached.
    failing.prewarm_camera_cache("VID_0C45&PID_64AB");
    EXPECT_EQ(err3.text(), "[doa-cam] camera cache pre-warm failed (Error: enumerator unavailable)\n");
    EXPECT_FALSE(failing.cached_camera_indices().has_value());
}

TEST(CameraIndexCache, ResolveEnumeratesFreshAndStoresOnlyMatches) {
    tarkel::testing::CapturedStderr quiet;
    CacheOnWindows win;
    EXPECT_EQ(win.cache->resolve_camera_index("VID_0C45&PID_64AB"), 2);
    EXPECT_EQ(win.cache->cached_vid_pid_match(), (std::map<std::string, int>{{"VID_0C45&PID_64AB", 2}}));
    win.fake.names = {{0, "Integrated"}, {1, "Dock"}, {2, "Tarkel Cam"}, {3, "Hub Cam"}};
    // Index 3 is now the highest, so 2 can only come from the stored match, and the query count
    // stays at 1.
    EXPECT_EQ(win.cache->resolve_camera_index("VID_0C45&PID_64AB"), 2) << "the map hit, without matching";
    EXPECT_EQ(win.wmi_runs, 1);
    EXPECT_EQ(win.cache->resolve_camera_index("VID_9999&PID_0001"), 3) << "no match: the highest index";
    EXPECT_FALSE(win.cache->cached_vid_pid_match().contains("VID_9999&PID_0001"));
    EXPECT_FALSE(win.cache->cached_camera_indices().has_value()) << "resolving never writes the list cache";

    win.fake.names = {};
    EXPECT_EQ(win.cache->resolve_camera_index(std::nullopt), -1) << "no cameras, nothing cached";
    win.fake.names = {{0, "Integrated"}, {4, "Dock"}};
    // Fills the list cache for the first time in this test, with {0, 4}. Had it been filled
    // earlier, prewarming would have kept the older list and the last check would not give 4.
    win.cache->prewarm_camera_cache();
    win.fake.names = {};
    EXPECT_EQ(win.cache->resolve_camera_index(std::nullopt), 4) << "an empty fresh list takes the cached one";
}

TEST(CameraIndexCache, CameraChoiceTableAndItsReport) {
    const std::string kit = "VID_0C45&PID_64AB";
    const struct {
        const char* name;
        // Brings the fresh fixture into the state the row needs, before the choice is made.
        std::function<void(CacheOnWindows&)> before;
        std::optional<std::string> vid_pid;
        int index;
        std::string source;
        bool is_vidpid;
        std::optional<std::string> chosen_name;
    } cases[] = {
        {"fresh match", [](CacheOnWindows&) {}, kit, 2, "VID/PID match ('VID_0C45&PID_64AB')", true, "Tarkel Cam"},
        {"cached match, no longer listed",
         [&](CacheOnWindows& w) {
             // The match must be stored while camera 2 is still listed. Once the names shrink, the
             // choice keeps index 2 from the cache but finds no name for it, hence the nullopt.
             w.cache->prewarm_camera_cache(kit);
             w.fake.names = {{0, "Integrated"}, {1, "Dock"}};
         },
         kit, 2, "VID/PID match cached ('VID_0C45&PID_64AB')", true, std::nullopt},
        {"cached -1", [&](CacheOnWindows& w) { w.cache->prewarm_camera_cache("VID_1111&PID_2222"); },
         "VID_1111&PID_2222", 2, "highest-index fallback", false, "Tarkel Cam"},
        {"no identity", [](CacheOnWindows&) {}, std::nullopt, 2, "highest-index fallback", false, "Tarkel Cam"},
        {"empty identity", [](CacheOnWindows&) {}, std::string(), 2, "highest-index fallback", false, "Tarkel Cam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so a match or list cached by one case cannot decide the
        // next.
        CacheOnWindows win;
        tarkel::testing::CapturedStderr quiet;
        c.before(win);
        const CameraChoice choice = win.cache->choose_camera(c.vid_pid);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(choice.is_vidpid, c.is_vidpid);
        EXPECT_EQ(choice.name, c.chosen_name);
        // Here choose_camera differs from resolve_camera_index, which leaves the list cache
        // untouched.
        EXPECT_EQ(win.cache->cached_camera_indices(), choice.indices) << "the fresh list is cached";
    }

    // Cameras 0 and 2 on Linux, which knows no names: the fallback, and the whole report.
    FakePlatform linux_box;
    // With no names at all, the indices are found by probing, and the two that deliver form the
    // list.
    linux_box.delivering = {0, 2};
    CameraIndexCache cache(linux_box.platform(), [] { return 0.0; });
    tarkel::testing::CapturedStderr err;
    CameraChoice choice = cache.choose_camera(std::nullopt);
    // No match line comes first, because without an id no matching is tried. The missing id is
    // printed as '' here, whereas prewarming prints None.
    EXPECT_EQ(err.text(),
              "[doa-cam] camera select: indices=[0, 2] -> picked cv2 index 2  (highest-index fallback)\n"
              "[doa-cam]   DSHOW names (cv2 order): {}\n"
              "[doa-cam]   want vid_pid=''\n");
    EXPECT_EQ(choice.name, std::nullopt);
    // Then the cameras vanish: the cached list stands in and stays; with none ever, -1.
    linux_box.delivering = {};
    // The probe now finds nothing. An empty fresh list must not overwrite the cached {0, 2}, so
    // the choice is made from the old list and stays 2.
    choice = cache.choose_camera(std::nullopt);
    EXPECT_EQ(choice.indices, (std::vector<int>{0, 2}));
    EXPECT_EQ(choice.index, 2);
    EXPECT_EQ(cache.cached_camera_indices(), (std::vector<int>{0, 2}));
    // A second cache on the same platform has no earlier list to fall back on, so the index is -1,
    // though the source still names the fallback.
    CameraIndexCache empty(linux_box.platform(), [] { return 0.0; });
    choice = empty.choose_camera(std::nullopt);
    EXPECT_EQ(choice.index, -1);
    EXPECT_EQ(choice.source, "highest-index fallback");
    EXPECT_FALSE(choice.is_vidpid);
}

}  // namespace
}  // namespace tarkel::doa
