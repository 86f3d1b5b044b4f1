/*
 * Picks the interface language and swaps the application's translators to match. A code passes
 * from the settings or the system locale through the supported list to a .qm path, and from there
 * into a QTranslator owned by the application. Two static slots remember what is installed, so
 * that the next switch can take it out first. Detection only returns a code; nothing changes on
 * screen until that code is given to an install.
 */
#include "foundation/i18n.h"

#include "foundation/runtime_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTranslator>

#include <cstdlib>

namespace tarkel::foundation {
namespace {

constexpr auto SETTINGS_KEY = "ui_language";

// The translators currently installed by this module, ours and Qt's own; children of the
// application.
QPointer<QTranslator>& translator_slot() {
    // QPointer turns null by itself when the application deletes its child, so a slot never
    // dangles.
    static QPointer<QTranslator> slot;
    return slot;
}
QPointer<QTranslator>& qt_translator_slot() {
    static QPointer<QTranslator> slot;
    return slot;
}

void remove_translator(QCoreApplication& app, QPointer<QTranslator>& slot) {
    if (!slot) return;
    app.removeTranslator(slot);
    delete slot.data();
    slot = nullptr;
}

bool is_supported(std::string_view code) {
    for (const auto& [supported, name] : SUPPORTED_LANGUAGES)
        if (supported == code) return true;
    return false;
}

std::optional<std::string> saved_choice(QSettings* settings) {
    if (!settings) return std::nullopt;
    // A missing key reads as an empty text and counts as no choice, as does a stored code outside
    // the list.
    std::string value = settings->value(SETTINGS_KEY, QString()).toString().toStdString();
    if (value.empty() || !is_supported(value)) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> directory_if_present(const std::filesystem::path& dir) {
    // With an error code, a path that cannot be examined gives none instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> translations_dir() {
    if (const char* env = std::getenv("POSTPROCESS_TRANSLATIONS_DIR"); env && *env) return std::filesystem::path(env);
    if (auto bundle = bundle_dir())
        if (auto dir = directory_if_present(*bundle / "translations")) return dir;
    return directory_if_present(source_root() / "translations");
}

std::optional<std::filesystem::path> qm_path(std::string_view lang_code) {
    if (!is_supported(lang_code)) return std::nullopt;
    auto dir = translations_dir();
    if (!dir) return std::nullopt;
    auto file = *dir / ("vmr_postprocess_gui_" + std::string(lang_code) + ".qm");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    return file;
}

std::string detect_initial_language(QSettings* settings) {
    return detect_initial_language(settings, QLocale::system());
}

// The exact locale name is tried first, then the script for Chinese, then the bare language:
// "fr_CA" is not listed, is cut to "fr" and matches that entry.
std::string detect_initial_language(QSettings* settings, const QLocale& system_locale) {
    if (auto saved = saved_choice(settings)) return *saved;
    std::string name = system_locale.name().toStdString();
    if (is_supported(name)) return name;
    // This must come before the loop below, where the base "zh" would match zh_CN first, whatever
    // the script.
    if (system_locale.language() == QLocale::Chinese)
        return system_locale.script() == QLocale::TraditionalChineseScript ? "zh_TW" : "zh_CN";
    // Without an underscore find() gives npos, and substr() then keeps the whole name.
    std::string_view base = std::string_view(name).substr(0, name.find('_'));
    for (const auto& [code, native_name] : SUPPORTED_LANGUAGES)
        if (code.substr(0, code.find('_')) == base) return std::string(code);
    return "en";
}

bool install_translator(QCoreApplication& app, std::string_view lang_code) {
    auto& slot = translator_slot();
    // Both old translators go before anything can fail, so an early return leaves the source
    // texts, not the previous language.
    remove_translator(app, slot);
    remove_translator(app, qt_translator_slot());
    if (lang_code == "en") return false;
    auto file = qm_path(lang_code);
    if (!file) return false;
    auto* translator = new QTranslator(&app);
    if (!translator->load(QString::fromStdString(file->string()))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    slot = translator;
    // Qt's catalogue is optional: if it does not load, ours stays installed and the result is
    // still true.
    auto* qt = new QTranslator(&app);
    const QString code = QString::fromUtf8(lang_code.data(), static_cast<qsizetype>(lang_code.size()));
    if (qt->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(qt);
        qt_translator_slot() = qt;
    } else {
        delete qt;
    }
    return true;
}

bool set_language(QCoreApplication& app, std::string_view lang_code, QSettings* settings) {
    bool installed = install_translator(app, lang_code);
    // An unsupported code is stored too, but saved_choice() ignores it when read back.
    if (settings)
        settings->setValue(SETTINGS_KEY, QString::fromUtf8(lang_code.data(), static_cast<qsizetype>(lang_code.size())));
    return installed || lang_code == "en";
}

std::string current_language(QSettings* settings) { return saved_choice(settings).value_or("en"); }

}  // namespace tarkel::foundation
