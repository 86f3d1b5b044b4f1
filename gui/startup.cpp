#include "gui/startup.h"

#include "audio/platform_support.h"
#include "foundation/i18n.h"
#include "foundation/logging_setup.h"
#include "foundation/runtime_paths.h"
#include "foundation/settings_file.h"
#include "foundation/translated_text.h"
#include "foundation/version.h"
#include "gui/desktop_handoff.h"
#include "gui/entry.h"
#include "gui/main_window.h"
#include "gui/model/gui_constants.h"
#include "gui/model/update_feed.h"
#include "gui/shell_slice.h"
#include "gui/window_deps.h"
#include "tarkel_build_settings.h"
#include "updater/posix_process.h"
#include "updater/updater.h"
#include "views/plot_painter.h"
#include "views/slot_guard.h"
#include "views/update_dialogs.h"
#include "views/wait_cursor.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tarkel::gui {

using foundation::qt_text;
namespace {

// Qt may call this from any thread; the foundation writes through the locked console.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    foundation::handle_qt_message(static_cast<foundation::QtMessageType>(type), message.toStdString(),
                                  context.file ? context.file : "", context.line);
}

}  // namespace

void set_interface_looks() {
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "Microsoft YaHei UI", "Malgun Gothic", "Nirmala UI"});
    QApplication::setFont(font);
    views::set_plot_defaults();
}

void ensure_update_channel(QSettings& settings) {
    if (!settings.contains(qt_text(UPDATE_CHANNEL_KEY))) settings.setValue(qt_text(UPDATE_CHANNEL_KEY), "stable");
}

void start_updater(const std::shared_ptr<updater::Updater>& updater, const QSettings& settings,
                   const std::string& lang) {
    std::optional<std::string> stored;
    if (settings.contains(qt_text(UPDATE_CHANNEL_KEY)))
        stored = settings.value(qt_text(UPDATE_CHANNEL_KEY)).toString().toStdString();
    updater->configure(
        update_feed_address(appcast_base_url(TARKEL_UPDATE_FEED_HOST), stored, audio::current_os(), audio::ARCH()),
        TARKEL_UPDATE_PUBLIC_KEY, [] { return true; }, [] { QCoreApplication::quit(); }, lang);
    updater->init();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [updater] { updater->cleanup(); });
}

std::unique_ptr<MainWindow> build_under_wait_cursor(const std::function<std::unique_ptr<MainWindow>()>& make) {
    views::WaitCursor busy;  // restored even when building the window throws
    return make();
}

QStringList _startup_paths(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& path = arguments[i];
        const QString lower = path.toLower();
        const bool recording = std::any_of(SUPPORTED_INPUT_EXTS.begin(), SUPPORTED_INPUT_EXTS.end(),
                                           [&](std::string_view ext) { return lower.endsWith(qt_text(ext)); });
        if (recording && QFileInfo(path).isFile()) kept.push_back(path);
    }
    return kept;
}

int run(int& argc, char** argv, const StartupHooks& hooks) {
    qInstallMessageHandler(qt_message_handler);

    QApplication app(argc, argv);
    // The display name is the application name, which Qt falls back to when none is set; setting
    // it as well would make the X11 platform append " — Velmora Tarkel Interface" to every title.
    QApplication::setApplicationName("Velmora Tarkel Interface");
    QApplication::setOrganizationName("Velmora");
    QApplication::setOrganizationDomain(TARKEL_ORGANIZATION_DOMAIN);
    QApplication::setApplicationVersion(qt_text(foundation::VERSION));
    QGuiApplication::setDesktopFileName(TARKEL_DESKTOP_FILE_NAME);

    set_interface_looks();

    QSettings settings(QString::fromStdString(foundation::settings_file_to_open(foundation::settings_file()).string()),
                       QSettings::IniFormat);
    const std::string lang = foundation::detect_initial_language(&settings);
    foundation::install_translator(app, lang);
    ensure_update_channel(settings);

    // Linux, Windows and macOS are the only systems this builds for, so every installed build
    // starts the updater it has; a developer run leaves it unconfigured.
    const std::shared_ptr<updater::Updater> updater =
        hooks.make_updater ? hooks.make_updater(TARKEL_UPDATE_PUBLIC_KEY)
                           : updater::make_updater(TARKEL_UPDATE_PUBLIC_KEY, std::make_shared<views::QtUpdaterUi>(),
                                                   std::make_shared<updater::PosixProcess>());
    if (updater && foundation::is_frozen()) start_updater(updater, settings, lang);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { foundation::shutdown_logging(); });
    install_window_icon();

    const std::unique_ptr<MainWindow> window = build_under_wait_cursor([&] {
        Deps deps = production_deps(load_time_audio_backend());
        deps.updater = updater;
        return std::make_unique<MainWindow>(std::move(deps));
    });
    window->show();

    const QStringList paths = _startup_paths(QCoreApplication::arguments());
    if (!paths.isEmpty()) {
        // As if the files were dropped on the window its user sees: once it has had its first
        // layout and paint, with a drop's first chunk, so the recordings load as a drop's do.
        window->after_first_paint([shown = window.get(), paths, before_drop = hooks.before_drop] {
            views::guarded([&] {
                if (before_drop) before_drop(paths);
                shown->shell()._on_drop(paths);
            });
        });
    }
    return QApplication::exec();
}

}  // namespace tarkel::gui
