/*
 * Exercises how LaunchersSlice stores DoA view settings, reads them back and gathers them from
 * open windows. Each set lives in the application settings as one line of JSON text under
 * "doa_view_settings/" plus a name, and the fixture reads and writes that text directly, so a test
 * can compare what was stored with what the slice makes of it. Current settings come from the
 * slice's window registry instead, which the tests fill with fake camera windows, a plain widget
 * and a real sphere window.
 */
#include "doa/doa_capture_window.h"
#include "foundation/error.h"
#include "foundation/json_writer.h"
#include "foundation/tests/test_support.h"
#include "gui/launchers_slice.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/doa_sphere_window.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <string>

namespace tarkel::gui::testing {
namespace {

using foundation::Object;
using foundation::Value;

// A live DoA camera window as the settings lookup sees it: it reports `reported` or throws.
class FakeLiveWindow final : public QWidget, public doa::DoaCaptureWindow {
public:
    explicit FakeLiveWindow(Value reported) : reported_(std::move(reported)) {}
    doa::DoaCaptureCanvas* canvas() override { return &canvas_; }
    std::string kit() const override { return "Sound Tracking"; }
    std::optional<doa::EngineSpec> _effective_spec() const override { return std::nullopt; }
    std::optional<doa::EngineSpec> _engine_spec() const override { return std::nullopt; }
    Value current_doa_settings() const override {
        // The message matters: the lookup test expects "Error: camera gone" on stderr.
        if (throws) throw Error("camera gone");
        return reported_;
    }
    // Public so that a test can switch a window to failing after window() has built, shown and
    // registered it.
    bool throws = false;

private:
    // Fills the canvas slot the interface demands without capturing anything. Held by value, so
    // the pointer from canvas() stays good for as long as the window lives.
    struct NoCanvas final : doa::DoaCaptureCanvas {
        void start_capture(std::shared_ptr<doa::DoaTakeWriter>) override {}
        std::shared_ptr<doa::DoaTakeWriter> stop_capture() override { return nullptr; }
        doa::FrameSize frame_size() const override { return {640, 480}; }
    } canvas_;
    Value reported_;
};

class LaunchersDoaTest : public WindowTest {
protected:
    LaunchersSlice& launchers() { return probe().launchers(); }
    // Reads the raw text past the slice's merging and range checks; a name with nothing stored
    // gives an empty string.
    std::string stored(const std::string& name) {
        return ctx().settings.value(QString::fromStdString("doa_view_settings/" + name)).toString().toStdString();
    }
    // Writes the text unchecked, so a test can plant partial, out-of-range or even broken JSON.
    void store_text(const std::string& name, const std::string& text) {
        ctx().settings.setValue(QString::fromStdString("doa_view_settings/" + name), QString::fromStdString(text));
    }
    // Comparing whole lines also pins key order and number form, such as 0.0 rather than 0.
    static std::string line(const Object& settings) { return foundation::json_line(Value(settings)); }
    // The caller owns the window and the registry only points at it, so a test must hold the
    // returned pointer for as long as the lookup should find it.
    std::unique_ptr<FakeLiveWindow> window(const std::string& key, const char* json, bool visible = true) {
        auto made = std::make_unique<FakeLiveWindow>(foundation::parse_json(json));
        if (visible) made->show();
        testing::SliceAccess::doa_windows(launchers()).set(key, made.get());
        return made;
    }
};

TEST_F(LaunchersDoaTest, ViewSettingsAreMergedNormalisedAndStoredAsOneLine) {
    EXPECT_EQ(line(launchers()._doa_view_cfg("Sound Tracking")),
              R"({"vad": true, "n_speakers": 1, "show_grid": false, "three_d": true, "hold_latency_s": 0.0})");
    EXPECT_EQ(line(launchers()._pellow_doa_cfg()), R"({"algorithm": "standard", "three_d": false})");

    // Two stores in a row show the merge: the second passes only n_speakers, and vad and
    // hold_latency_s keep what the first one set.
    launchers()._store_doa_view_cfg("Sound Tracking",
                                    foundation::parse_json(R"({"vad": false, "hold_latency_s": 0.5})").as_object());
    launchers()._store_doa_view_cfg("Sound Tracking", foundation::parse_json(R"({"n_speakers": 2})").as_object());
    EXPECT_EQ(stored("Sound Tracking"),
              R"({"vad": false, "n_speakers": 2, "show_grid": false, "three_d": true, "hold_latency_s": 0.5})");
    // A value goes in as given; the next read brings it into range.
    launchers()._store_doa_view_cfg("Sound Tracking", foundation::parse_json(R"({"n_speakers": 9})").as_object());
    EXPECT_EQ(stored("Sound Tracking"),
              R"({"vad": false, "n_speakers": 9, "show_grid": false, "three_d": true, "hold_latency_s": 0.5})");
    // The stored 9 reads back as 3.
    EXPECT_EQ(launchers()._doa_view_settings("Sound Tracking").find("n_speakers")->as_int(), 3);

    // Another build of the kit keeps its own set; a key no set has rewrites the normalised set.
    store_text("Sound Tracking 2.1", R"({"n_speakers": "2", "extra": 1, "hold_latency_s": 7})");
    // Normalising turns the text "2" into the number 2, drops "extra", brings 7 down to 1.0 and
    // fills the absent keys with defaults; "colour" itself is not stored.
    launchers()._store_doa_view_cfg("Sound Tracking 2.1", foundation::parse_json(R"({"colour": 1})").as_object());
    EXPECT_EQ(stored("Sound Tracking 2.1"),
              R"({"vad": true, "n_speakers": 2, "show_grid": false, "three_d": true, "hold_latency_s": 1.0})");
    EXPECT_EQ(launchers()._doa_view_cfg("Sound Tracking").find("n_speakers")->as_int(), 3);

    launchers()._store_pellow_doa_cfg(foundation::parse_json(R"({"algorithm": "light", "three_d": true})").as_object());
    EXPECT_EQ(stored("Pellow"), R"({"algorithm": "light", "three_d": true})");
    // The stored three_d is true, yet with the light algorithm it reads back as false.
    EXPECT_EQ(line(launchers()._pellow_doa_cfg()), R"({"algorithm": "light", "three_d": false})");
}

TEST_F(LaunchersDoaTest, AnUnwritableValueLeavesTheStoredSetAndSaysWhy) {
    store_text("Sound Tracking", R"({"vad": false})");
    store_text("Pellow", R"({"three_d": true})");
    Object bad;
    // An opaque value has no JSON form, so turning the merged set into text fails.
    bad.set("vad", Value(std::shared_ptr<const foundation::Opaque>(std::make_shared<foundation::Opaque>())));
    const tarkel::testing::CapturedStderr err;
    launchers()._store_doa_view_cfg("Sound Tracking", bad);
    Object bad_pellow;
    bad_pellow.set("three_d", *bad.find("vad"));
    launchers()._store_pellow_doa_cfg(bad_pellow);
    // The old text survives exactly, not even filled out with defaults.
    EXPECT_EQ(stored("Sound Tracking"), R"({"vad": false})");
    EXPECT_EQ(stored("Pellow"), R"({"three_d": true})");
    // A result of 0 means the text begins with this message. The newline in the next check pins
    // the second message to the start of a later line.
    EXPECT_EQ(err.text().rfind("[doa-cam] couldn't save view settings: InternalError: ", 0), 0u) << err.text();
    EXPECT_NE(err.text().find("\n[doa] couldn't save the Pellow DoA settings: InternalError: "), std::string::npos)
        << err.text();
}

TEST_F(LaunchersDoaTest, StoredAnalysisSettingsComeFromTheFirstNameWithASet) {
    const std::string defaults =
        R"({"n_speakers": 1, "vad": true, "three_d": true, "hold_latency_s": 0.0, "_source": "the DoA window's last settings"})";
    EXPECT_EQ(line(launchers()._stored_doa_settings({})), defaults);
    // An empty name, an absent name and a name without a stored set are all passed over.
    EXPECT_EQ(line(launchers()._stored_doa_settings({std::string(), std::nullopt, std::string("Cam Group")})),
              defaults);

    // Cam Group wins over Sound Tracking, whose 3 goes unused: the missing vad and hold latency
    // come from the defaults, and show_grid is left out of the analysis settings.
    store_text("Cam Group", R"({"n_speakers": 2, "three_d": false, "show_grid": true})");
    store_text("Sound Tracking", R"({"n_speakers": 3})");
    EXPECT_EQ(
        line(launchers()._stored_doa_settings(
            {std::string("Sound Tracking 2.1"), std::string("Cam Group"), std::string("Sound Tracking")})),
        R"({"n_speakers": 2, "vad": true, "three_d": false, "hold_latency_s": 0.0, "_source": "the DoA window's last settings"})");
    // A broken first set is still the chosen one: its defaults, the later name unread.
    store_text("Sound Tracking 2.1", "{broken");
    EXPECT_EQ(line(launchers()._stored_doa_settings({std::string("Sound Tracking 2.1"), std::string("Cam Group")})),
              defaults);

    store_text("Pellow", R"({"algorithm": "light"})");
    EXPECT_EQ(line(launchers()._stored_pellow_doa_settings()),
              R"({"algorithm": "light", "three_d": false, "_source": "the DoA window's last settings"})");
}

TEST_F(LaunchersDoaTest, CurrentSettingsComeFromTheFirstVisibleWindowOfTheAskedKind) {
    // With no window to ask, the answer is an empty record, not the defaults that stored settings
    // fall back on.
    EXPECT_TRUE(launchers()._current_doa_settings(false).empty());
    EXPECT_TRUE(launchers()._current_doa_settings(true).empty());

    // Registered out of key order: the first registered visible camera window answers.
    auto hidden = window("/z/hidden.wav", R"({"n_speakers": 3})", false);
    auto failing = window("/y/failing.wav", R"({"n_speakers": 2})");
    failing->throws = true;
    // Valid JSON but a list, which the lookup must refuse as settings.
    auto listless = window("/x/listless.wav", "[1]");
    auto second = window("/b/second.wav", R"({"n_speakers": 1, "vad": false, "_source": "old"})");
    // Its key sorts before the second window's, so an answer of 2 speakers would betray a lookup
    // in key order.
    auto third = window("/a/third.wav", R"({"n_speakers": 2})");
    auto plain = std::make_unique<QWidget>();
    plain->show();
    testing::SliceAccess::doa_windows(launchers()).set("/c/plain.wav", plain.get());

    // Visible camera windows and a plain widget do not count as a sphere window.
    EXPECT_TRUE(launchers()._current_doa_settings(true).empty());
    {
        const tarkel::testing::CapturedStderr err;
        // The hidden window is skipped without a message, while the failing and listless ones cost
        // a line each and the search goes on. The second window's own "_source" is replaced, and
        // keys it did not report are not filled in.
        EXPECT_EQ(line(launchers()._current_doa_settings(false)),
                  R"({"n_speakers": 1, "vad": false, "_source": "the open DoA camera window"})");
        EXPECT_EQ(err.text(),
                  "[doa-post] couldn't read DoA settings: Error: camera gone\n"
                  "[doa-post] couldn't read DoA settings: Error: the window reported a list, not a record\n");
    }

    // The Pellow sphere window, not attached to any capture.
    auto sphere = std::make_unique<views::DoaWindow>(
        nullptr,
        [](const views::DoaWindow::DeviceAnswer& answer) {
            // Answers at once with an empty result, so the window has no device to work with.
            answer({std::nullopt, ""});
        },
        0, 1, 2, 3, Value(), nullptr, foundation::parse_json(R"({"algorithm": "light"})"));
    testing::SliceAccess::doa_windows(launchers()).set("/p/pellow.wav", sphere.get());
    EXPECT_TRUE(launchers()._current_doa_settings(true).empty()) << "not shown yet";
    sphere->show();
    EXPECT_EQ(line(launchers()._current_doa_settings(true)),
              R"({"algorithm": "light", "three_d": false, "_source": "the open DoA window"})");
    // Visibility is checked on each lookup, so hiding the window takes its settings away although
    // it is still registered.
    sphere->hide();
    EXPECT_TRUE(launchers()._current_doa_settings(true).empty());
}

}  // namespace
}  // namespace tarkel::gui::testing
