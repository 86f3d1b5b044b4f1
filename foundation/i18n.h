#pragma once
#include <QtCore/QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QCoreApplication;
class QLocale;
class QSettings;

// The interface language: chosen at start-up from the saved choice or the system locale,
// installed as a compiled Qt translation beside Qt's own, switched at run time and kept under "ui_language".
// GUI thread only: the translator slot belongs to the thread that owns the application.
namespace tarkel::foundation {

/// (code, native name) in language-menu order. English is the source language and has no file.
inline constexpr std::pair<std::string_view, std::string_view> SUPPORTED_LANGUAGES[] = {
    {"en", "English"}, {"fr", "Français"}, {"zh_CN", "简体中文"}, {"zh_TW", "繁體中文"},
    {"ja", "日本語"},  {"ko", "한국어"},   {"hi", "हिन्दी"},
};

/// $POSTPROCESS_TRANSLATIONS_DIR when set and not empty (unchecked), else translations/ of the
/// program directory, else of the source root; none when neither exists.
[[nodiscard]] std::optional<std::filesystem::path> translations_dir();

/// The compiled translation file of a supported code when it exists. A code outside
/// SUPPORTED_LANGUAGES never becomes a file name: it gives none.
[[nodiscard]] std::optional<std::filesystem::path> qm_path(std::string_view lang_code);

/// The saved choice when it is a supported code, else the language of the system locale, else "en".
[[nodiscard]] std::string detect_initial_language(QSettings* settings = nullptr);
/// The same rule against a given system locale; detect_initial_language() passes QLocale::system().
[[nodiscard]] std::string detect_initial_language(QSettings* settings, const QLocale& system_locale);

/// Removes the installed translators, then installs the file of `lang_code` and, with it, Qt's own
/// catalogue of the language (qtbase_<code>.qm in Qt's translations folder, where the system's Qt
/// keeps it: the standard buttons' Save, Cancel, ...) when there is one. True when our file was
/// loaded and installed; false for "en", a missing file or one that does not load, and then Qt's
/// stays out too, so the interface is wholly English.
bool install_translator(QCoreApplication& app, std::string_view lang_code);

/// install_translator(), then stores the code under "ui_language" whatever the outcome. True when
/// a translation was installed or the code is "en".
bool set_language(QCoreApplication& app, std::string_view lang_code, QSettings* settings = nullptr);

/// The stored choice when it is a supported code, else "en" (the choice, not the installed file).
[[nodiscard]] std::string current_language(QSettings* settings = nullptr);

}  // namespace tarkel::foundation
