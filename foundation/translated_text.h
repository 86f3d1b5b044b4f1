#pragma once
#include "foundation/placeholders.h"  // PlaceholderValue held by value

#include <QtCore/QString>

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

// The one text function of the windows: a source text looked up in the installed translation under
// its context, then its named placeholders filled (foundation/placeholders.h), so translators keep
// "{basename}" where their language wants it:
//
//     status->showMessage(fill(tr("Loaded {basename}."), {{"basename", lf.basename}}));
//     translate_text("_EmptyHintWidget", "Drag a .wav or .flac file here");
//
// A class whose texts belong to another context than its own name (every slice of the main window
// uses "MainWindow") declares Q_DECLARE_TR_FUNCTIONS(<context>) so that its tr() and Qt's lupdate
// agree on it. GUI thread, like every translation lookup.
namespace tarkel::foundation {

/// One named value for a placeholder: a text (QString or UTF-8), an integer or a real.
struct TextArg {
    TextArg(std::string_view arg_name, const QString& text) : name(arg_name), value(text.toStdString()) {}
    TextArg(std::string_view arg_name, std::string_view text) : name(arg_name), value(std::string(text)) {}
    TextArg(std::string_view arg_name, const char* text) : name(arg_name), value(std::string(text)) {}
    TextArg(std::string_view arg_name, const std::string& text) : name(arg_name), value(text) {}
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
        TextArg(std::string_view arg_name, Integer number)
        : name(arg_name), value(static_cast<std::int64_t>(number)) {}
    TextArg(std::string_view arg_name, double number) : name(arg_name), value(number) {}

    std::string name;
    PlaceholderValue value;
};

using TextArgs = std::initializer_list<TextArg>;

/// `translated` with its placeholders filled; for a text a class's tr() has looked up.
[[nodiscard]] QString fill(const QString& translated, TextArgs args);

/// UTF-8 text as a QString (a view need not end in a NUL).
[[nodiscard]] inline QString qt_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A file or kit name as a menu text: "&" doubled, so "Speech & Noise" shows no mnemonic.
[[nodiscard]] inline QString menu_text(std::string_view utf8) { return qt_text(utf8).replace('&', "&&"); }

/// UTF-8 text shown literally inside a rich-text label: html_escape (foundation/text.h) as a QString.
[[nodiscard]] QString html_escaped(std::string_view utf8);

/// `source` translated under `context` (QCoreApplication::translate), then filled.
[[nodiscard]] QString translate_text(const char* context, const char* source, TextArgs args = {});

}  // namespace tarkel::foundation
