/*
 * Finds shipped text files, decodes them strictly and shows them in two read-only dialogs. Each
 * lookup builds an ordered candidate list, _read_first turns the first existing entry into text,
 * and a dialog constructor puts that text into a view above a Close button. An empty string stands
 * for nothing to show and is handled by the dialogs, while an unreadable file leaves the
 * constructor as an exception.
 */
#include "views/info_dialogs.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "tarkel_build_settings.h"

#include <QtCore/QStringDecoder>
#include <QtGui/QFont>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <system_error>

namespace tarkel::views {
namespace {

// Order is priority here, as _read_first stops at the first hit. Without a program folder the list
// holds the source path alone.
std::vector<std::filesystem::path> candidates(const foundation::ShippedFolders& folders, std::string_view in_program,
                                              std::string_view in_source) {
    std::vector<std::filesystem::path> list;
    if (folders.program_dir) list.push_back(*folders.program_dir / in_program);
    list.push_back(folders.source_root / in_source);
    return list;
}

// Stateless: a truncated last sequence is an error, not a sequence waiting for more bytes; and the
// byte-order mark stays in the text as the character it is.
QString decode_strictly(const std::filesystem::path& path, const std::string& bytes) {
    std::size_t bad = 0;
    // This check comes first because it yields the byte offset for the message; the decoder below
    // only tells that something failed.
    if (!foundation::is_valid_utf8(bytes, &bad))
        throw TextFileError(path, "not valid UTF-8 at byte " + std::to_string(bad));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // this line.
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) throw TextFileError(path, "not valid UTF-8");
    // CR LF must go before lone CR: in the other order "a\r\nb" would become "a\n\nb", with an
    // extra blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

TextFileError::TextFileError(const std::filesystem::path& path, const std::string& reason)
    : Error("cannot read " + path.string() + ": " + reason) {}

QString _read_first(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& path : candidates) {
        std::error_code failed;
        // The error_code overload reports a failed status query without throwing, so the loop can
        // go on to the next candidate.
        if (!std::filesystem::exists(path, failed)) continue;
        std::string bytes;
        try {
            bytes = foundation::read_file(path);
        } catch (const std::filesystem::filesystem_error& error) {
            // TextFileError adds the path itself, so only the bare reason is passed. The throw
            // also ends the search: a later candidate does not stand in for an unreadable one.
            throw TextFileError(path, error.code().message());
        }
        return decode_strictly(path, bytes);
    }
    return {};
}

// The two files are looked up independently, so one may come from the program folder and the other
// from the source root. The library's notices have a different relative path in each place, the
// application's the same.
std::pair<QString, QString> _load_third_party_licenses(const foundation::ShippedFolders& folders) {
    QString application = _read_first(candidates(folders, _LICENSES_FILENAME, _LICENSES_FILENAME));
    QString library = _read_first(candidates(folders, _VMBLOCK_LICENSES_FILENAME, _VMBLOCK_LICENSES_SOURCE));
    return {std::move(application), std::move(library)};
}

QString _load_changelog(const foundation::ShippedFolders& folders) {
    return _read_first(candidates(folders, _CHANGELOG_FILENAME, _CHANGELOG_FILENAME));
}

}  // namespace tarkel::views

namespace {

constexpr int DIALOG_WIDTH = 760;
constexpr int DIALOG_HEIGHT = 640;
constexpr int MARGIN = 8;

// The families are tried in order; the style hint and fixed pitch steer the font matching when
// none of them is installed.
QFont monospace_font() {
    QFont font;
    font.setFamilies({"Consolas", "Menlo", "DejaVu Sans Mono", "Liberation Mono", "Courier New"});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// The view is made without a parent: the tab widget or dialog layout it is added to takes it over.
QPlainTextEdit* text_view(const QString& text, const QFont& font) {
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(font);
    view->setPlainText(text);
    return view;
}

// Constructing the layout on the dialog installs it there, so widgets added later become the
// dialog's children.
QVBoxLayout* frame(QDialog& dialog) {
    dialog.resize(DIALOG_WIDTH, DIALOG_HEIGHT);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    return layout;
}

// Call this after the main widget is added, since the row lands at the bottom of the layout. The
// stretch takes the spare width and pushes the button to the far end.
void add_close_row(QDialog& dialog, QVBoxLayout& layout, const QString& label) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(label);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(close);
    layout.addLayout(row);
}

}  // namespace

LicensesDialog::LicensesDialog(QWidget* parent, const tarkel::foundation::ShippedFolders& folders) : QDialog(parent) {
    setWindowTitle(tr("Third-Party Licenses"));
    QVBoxLayout* layout = frame(*this);
    const QFont font = monospace_font();
    auto [application, library] = tarkel::views::_load_third_party_licenses(folders);
    // Only the application's text gets a substitute when it is empty, so its tab still has
    // something to tell the user.
    if (application.isEmpty())
        application = tarkel::foundation::fill(tr("THIRD_PARTY_LICENSES.txt could not be located. Please reinstall "
                                                  "the application or contact {support_email}."),
                                               {{"support_email", QStringLiteral(TARKEL_SUPPORT_EMAIL)}});
    tabs = new QTabWidget;
    for (const auto& [title, text] :
         {std::pair{tr("Application"), application}, std::pair{tr("Audio Processing Library"), library}}) {
        // Missing library notices simply leave their tab out.
        if (text.isEmpty()) continue;
        tabs->addTab(text_view(text, font), title);
    }
    // With stretch 1 the tabs take the spare height when the dialog grows, and the button row
    // keeps its own.
    layout->addWidget(tabs, 1);
    add_close_row(*this, *layout, tr("Close"));
}

ChangelogDialog::ChangelogDialog(QWidget* parent, const tarkel::foundation::ShippedFolders& folders) : QDialog(parent) {
    setWindowTitle(tr("Changelog"));
    QVBoxLayout* layout = frame(*this);
    QString text = tarkel::views::_load_changelog(folders);
    // The substitute goes through the same view as the real text, so the dialog opens even when no
    // changelog was found.
    if (text.isEmpty())
        text = tarkel::foundation::fill(
            tr("CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}."),
            {{"support_email", QStringLiteral(TARKEL_SUPPORT_EMAIL)}});
    layout->addWidget(text_view(text, monospace_font()), 1);
    add_close_row(*this, *layout, tr("Close"));
}
