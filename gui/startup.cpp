#include "gui/startup.h"

#include "foundation/i18n.h"
#include "foundation/logging_setup.h"
#include "foundation/runtime_paths.h"
#include "foundation/version.h"
#include "gui/desktop_handoff.h"
#include "gui/main_window.h"
#include "tarkel_build_settings.h"
#include "views/plot_painter.h"

#include <QtCore/QSettings>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <memory>

namespace tarkel::gui {
namespace {

// Qt may call this from any thread; the foundation writes through the locked console.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    foundation::handle_qt_message(static_cast<foundation::QtMessageType>(type), message.toStdString(),
                                  context.file ? context.file : "", context.line);
}

QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Restores the cursor even when building the window throws.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void set_interface_looks() {
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "Microsoft YaHei UI", "Malgun Gothic", "Nirmala UI"});
    QApplication::setFont(font);
    views::set_plot_defaults();
}

void ensure_update_channel(QSettings& settings) {
    if (!settings.contains("update_channel")) settings.setValue("update_channel", "stable");
}

int run(int& argc, char** argv) {
    foundation::init_logging(foundation::VERSION);
    qInstallMessageHandler(qt_message_handler);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora Tarkel Interface");
    QApplication::setApplicationDisplayName("Velmora Tarkel Interface");
    QApplication::setOrganizationName("Velmora");
    QApplication::setOrganizationDomain(TARKEL_ORGANIZATION_DOMAIN);
    QApplication::setApplicationVersion(qt_text(foundation::VERSION));
    QGuiApplication::setDesktopFileName(TARKEL_DESKTOP_FILE_NAME);

    set_interface_looks();

    QSettings settings(QString::fromStdString(foundation::settings_file().string()), QSettings::IniFormat);
    foundation::install_translator(app, foundation::detect_initial_language(&settings));
    ensure_update_channel(settings);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { foundation::shutdown_logging(); });
    install_window_icon();

    std::unique_ptr<MainWindow> window;
    {
        WaitCursor busy;
        window = std::make_unique<MainWindow>();
    }
    window->show();
    return QApplication::exec();
}

}  // namespace tarkel::gui
