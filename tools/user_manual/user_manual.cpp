// tarkel_user_manual <manual.md> <figures dir> <out.pdf>
// Renders one manual kept in the source tree as Markdown into a PDF file through Qt's own text
// document and PDF writer: headings, paragraphs, lists, tables, code and the figures it names
// (PNG files of the figures folder, each fitted to the text width). The PDF's title is the text of
// the manual's first heading; every page carries its number. A figure the folder lacks fails the
// run, so a manual never ships with a hole where a picture should be.
#include "foundation/error.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/tool_usage.h"

#include <QtCore/QUrl>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextImageFormat>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The widest a figure is drawn, in the document's units at its 96 dots per inch: the text width
// of an A4 page within the 20 mm margins the document's printing keeps.
constexpr double FIGURE_WIDTH = (210.0 - 2 * 20.0) / 25.4 * 96.0;

// Every image the document names, fitted to the text width and held as a resource of the
// document, so the PDF writer embeds the picture itself at its full resolution.
void place_figures(QTextDocument& document, const fs::path& figures) {
    std::vector<std::pair<QTextCursor, QTextImageFormat>> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            images.emplace_back(cursor, fragment.charFormat().toImageFormat());
        }
    }
    for (auto& [cursor, format] : images) {
        const QString name = format.name();
        const fs::path file = figures / name.toStdString();
        QImage image;
        if (!image.load(QString::fromStdString(file.string())))
            throw tarkel::Error("figure not found or not a picture: " + file.string());
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        const double width = std::min(FIGURE_WIDTH, static_cast<double>(image.width()));
        format.setWidth(width);
        format.setHeight(width * image.height() / image.width());
        cursor.setCharFormat(format);
    }
}

QString first_heading(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0) return block.text();
    return {};
}

int render(const fs::path& markdown, const fs::path& figures, const fs::path& out) {
    QTextDocument document;
    document.setDefaultFont(QFont("DejaVu Sans", 10));
    document.setMarkdown(QString::fromStdString(tarkel::foundation::read_file(markdown)));
    place_figures(document, figures);

    fs::create_directories(out.parent_path());
    const fs::path part = out.string() + ".part";
    {
        QPdfWriter writer(QString::fromStdString(part.string()));
        // The document's own printing keeps 2 cm clear on every side and numbers the pages there.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setTitle(first_heading(document));
        writer.setCreator("TarkelStudio");
        document.print(&writer);
    }
    fs::rename(part, out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const tarkel::foundation::ToolUsage usage("tarkel_user_manual",
                                              "usage: tarkel_user_manual <manual.md> <figures dir> <out.pdf>\n");
    const std::string_view names[] = {"<manual.md>", "<figures dir>", "<out.pdf>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    // No window is shown: the offscreen platform serves fonts and images wherever this runs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        return render(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarkel_user_manual: %s\n", tarkel::foundation::error_text(error).c_str());
        return 1;
    }
}
