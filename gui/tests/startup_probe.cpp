// TarkelStudio's real start-up in a program of its own, one scenario per run (named by the
// TARKEL_STARTUP_PROBE variable, so the command line stays the program's): the start-up tests in
// startup_test.cpp run it with XDG_DATA_HOME pointing at a temporary folder and read what it left
// there and printed. A watcher made when the application is created waits for the window to
// show, lets the event loop turn a few times (in the kits scenario until the kits of its start
// are in), then quits (or, in the fatal scenario, raises a Qt fatal message, and in the
// mid-export one starts an export and goes on until it is killed).
#include "ambisonics/tests/pass_through.h"
#include "audio/audio_owner.h"
#include "audio/tests/fake_backend.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/logging_setup.h"
#include "foundation/version.h"
#include "gui/entry.h"
#include "gui/main_window.h"
#include "gui/plugins_slice.h"
#include "gui/startup.h"
#include "updater/updater.h"
#include "views/ambisonics_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

using namespace tarkel;

namespace {

std::string scenario() {
    const char* name = std::getenv("TARKEL_STARTUP_PROBE");
    return name ? name : "";
}

// Records every call on standard error, which the log tees; the shutdown request it was given
// is how the watcher ends the run in an installed build.
class RecordingUpdater final : public updater::Updater {
public:
    void configure(std::string appcast_url, std::string eddsa_public_key_b64, std::function<bool()> can_shutdown,
                   std::function<void()> shutdown_request, std::string lang) override {
        foundation::write_err("[probe] configure url=" + appcast_url + " key=" + eddsa_public_key_b64 +
                              " lang=" + lang + " can_shutdown=" + (can_shutdown() ? "yes" : "no") + "\n");
        shutdown() = std::move(shutdown_request);
    }
    void init() override { foundation::write_err("[probe] init\n"); }
    void cleanup() override { foundation::write_err("[probe] cleanup\n"); }
    void set_lang(std::string lang) override { foundation::write_err("[probe] set_lang " + lang + "\n"); }
    void check_update_with_ui() override { foundation::write_err("[probe] check\n"); }

    static std::function<void()>& shutdown() {
        static std::function<void()> request;
        return request;
    }
};

QWidget* main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(widget)) return widget;
    return nullptr;
}

bool window_shown() {
    const QWidget* window = main_window();
    return window && window->isVisible();
}

// Whether a widget of the main window has had a paint event.
class MainWindowPainted : public QObject {
public:
    static MainWindowPainted& watch() {
        static MainWindowPainted* watching = new MainWindowPainted(QCoreApplication::instance());
        return *watching;
    }
    bool painted = false;

private:
    explicit MainWindowPainted(QObject* application) : QObject(application) { application->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<MainWindow*>(static_cast<QWidget*>(watched)->window()))
            painted = true;
        return false;
    }
};

// The title the X server holds for `window` (_NET_WM_NAME, what a window manager shows), read over
// a connection of our own; empty when there is none.
std::string x11_title(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    };
    std::string title;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 1024),
                               nullptr);
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    xcb_disconnect(connection);
    return title;
}

// The main window's title and that of an Ambisonics window over a recording named as the demo
// take, as the X server has them, one "[probe] title " line each.
void print_titles(QWidget& main_window) {
    namespace amb = ambisonics;
    auto track = std::make_shared<const amb::AmbisonicsTrack>(
        "pellow_demo.wav", amb::testing::plane_wave(std::vector<double>(4800, 0.0), 0.0), 48000,
        std::vector<amb::Section>{}, std::vector<amb::SourceSpan>{});
    views::AmbisonicsServices services{std::make_shared<audio::testing::FakeBackend>(),
                                       [] { return amb::testing::pass_through_renderer(); }};
    auto* ambisonics = new AmbisonicsWindow(&main_window, track, {}, {{"Headphones", std::nullopt}}, 0, 0, services);
    ambisonics->setAttribute(Qt::WA_DeleteOnClose, false);
    (void)ambisonics->winId();  // its native window, titled, without a 3-D view
    // Qt hands its requests to the server as the event loop turns.
    QTimer::singleShot(300, [&main_window, ambisonics] {
        foundation::write_out("[probe] title " + x11_title(main_window.winId()) + "\n");
        foundation::write_out("[probe] title " + x11_title(ambisonics->winId()) + "\n");
        delete ambisonics;
        QCoreApplication::quit();
    });
}

// A device that stops answering as the program ends: a call into it holds the audio owner for far
// longer than the program takes to end, and says so should the program still be there after it.
void hang_the_device() {
    gui::load_time_audio_backend()->owner().post(
        [](audio::AudioOwner::Call&) -> std::optional<std::string> {
            foundation::write_out("[probe] the device hangs\n");
            std::this_thread::sleep_for(std::chrono::seconds(30));
            foundation::write_out("[probe] the device answered\n");
            return std::nullopt;
        },
        {}, true);
}

// An export half-written beside the target TARKEL_PROBE_EXPORT names, which the window holds until
// the test kills it, as a run killed mid-export leaves one.
void start_an_export() {
    static foundation::TemporarySibling* const part =
        new foundation::TemporarySibling(std::getenv("TARKEL_PROBE_EXPORT"));
    part->write("half of the export");
}

void watch_the_window() {
    (void)MainWindowPainted::watch();
    auto* watcher = new QTimer(QCoreApplication::instance());
    watcher->setInterval(10);
    QObject::connect(watcher, &QTimer::timeout, [watcher, turns = 0]() mutable {
        if (!window_shown() || ++turns < 5) return;
        if (scenario() == "kits in" && !qobject_cast<MainWindow*>(main_window())->plugins().kits_in()) return;
        watcher->stop();
        foundation::write_out("[probe] the window showed\n");
        if (scenario() == "fatal") qFatal("probe fatal");
        if (scenario() == "titles") return print_titles(*main_window());
        if (scenario() == "hung device at quit") hang_the_device();
        if (scenario() == "killed mid-export") return start_an_export();
        if (const auto& request = RecordingUpdater::shutdown()) {
            request();
        } else {
            QCoreApplication::quit();
        }
    });
    watcher->start();
}
Q_COREAPP_STARTUP_FUNCTION(watch_the_window)

}  // namespace

int main(int argc, char** argv) {
    foundation::guard_standard_streams();
    // No load-time work: the window's own constructor finds no audio binding and throws.
    if (scenario() == "throwing window")
        return gui::guarded_main([&] {
            foundation::init_logging(foundation::VERSION);
            return gui::run(argc, argv);
        });

    gui::StartupHooks hooks;
    if (scenario() == "updater")
        hooks.make_updater = [](std::string_view) -> std::unique_ptr<updater::Updater> {
            return std::make_unique<RecordingUpdater>();
        };
    hooks.before_drop = [](const QStringList& paths) {
        foundation::write_out(std::string("[probe] drop shown=") + (window_shown() ? "yes" : "no") +
                              " painted=" + (MainWindowPainted::watch().painted ? "yes" : "no") +
                              " paths=" + paths.join("|").toStdString() + "\n");
    };
    // The program's own audio binding where what a start prints is watched; a fake elsewhere.
    gui::AudioBackendFactory backend = [] { return std::make_shared<audio::testing::FakeBackend>(); };
    if (scenario() == "sound library") backend = gui::make_portaudio_backend;
    return gui::program_main(argc, argv, backend, hooks);
}
