// tarkel_user_manual <manual.md> <figures dir> <out.pdf>
// Renders one manual kept in the source tree as Markdown into a PDF file through Qt's own text
// document and PDF writer: headings, paragraphs, lists, tables, code and the figures it names
// (PNG files of the figures folder). A figure named "scene.png#part" shows only the rectangle that
// the screenshot tool lists as "part" in scene.regions beside the picture (the scene's widgets with
// a margin round them), so a chapter shows the part of a window it describes; each is
// placed at no more than the text width and followed by its caption, "Figure N. <alt text>". A
// manual with numbered chapters ("## 1 …") gets a table of contents before the first, with the page
// each starts on. The PDF's title is the text of the manual's first heading; every page carries its
// number. A figure the folder lacks fails the run, so a manual never ships with a hole where a
// picture should be, and so does a line wider than the page's text block, which would print cut.
#include "foundation/error.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/tool_usage.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextImageFormat>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The document's own resolution, in which its printing lays it out before scaling it to the page.
constexpr double DOCUMENT_DPI = 96.0;

// The widest a figure is drawn, in the document's units: the text width of an A4 page within the
// 20 mm margins the document's printing keeps. A picture narrower than that is placed pixel for
// pixel, at the interface's own size.
constexpr double FIGURE_WIDTH = (210.0 - 2 * 20.0) / 25.4 * DOCUMENT_DPI;

// `markdown` with a caption paragraph under every figure line, "Figure N. <alt text>", and, when
// its chapters are numbered ("## 1 …"), a contents table before the first one, its page cells to be
// filled in. A short manual's unnumbered headings get none.
QString with_captions_and_contents(const QString& markdown) {
    static const QRegularExpression figure(QStringLiteral("^!\\[(.+)\\]\\(([^)]+)\\)\\s*$"));
    QStringList out;
    QStringList chapters;
    int figures = 0;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        out << line;
        if (line.startsWith(QStringLiteral("## ")) && line.size() > 3 && line[3].isDigit())
            chapters << line.mid(3).trimmed();
        const QRegularExpressionMatch match = figure.match(line);
        if (match.hasMatch())
            out << QString() << QStringLiteral("*Figure %1. %2*").arg(++figures).arg(match.captured(1));
    }
    if (chapters.isEmpty()) return out.join(QLatin1Char('\n'));
    QStringList contents{QStringLiteral("## Contents"), QString(), QStringLiteral("| Chapter | Page |"),
                         QStringLiteral("|---|---:|")};
    for (const QString& chapter : chapters) contents << QStringLiteral("| %1 | 000 |").arg(chapter);
    contents << QString();
    const auto first =
        std::find_if(out.begin(), out.end(), [](const QString& l) { return l.startsWith(QStringLiteral("## ")); });
    const auto at = static_cast<qsizetype>(first - out.begin());
    for (qsizetype i = 0; i < contents.size(); ++i) out.insert(at + i, contents[i]);
    return out.join(QLatin1Char('\n'));
}

// The rectangle of the region `region` that the lines of `regions` ("<name> <x> <y> <w> <h>") give;
// none when no line names it or its numbers do not read.
std::optional<QRect> region_rect(const fs::path& regions, const QString& region) {
    const QString lines = QString::fromStdString(tarkel::foundation::read_file(regions));
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() != 5 || fields[0] != region) continue;
        std::vector<int> numbers;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            bool ok = false;
            numbers.push_back(fields[i].toInt(&ok));
            if (!ok) return std::nullopt;
        }
        return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    return std::nullopt;
}

// The picture a figure name stands for: the file, or the rectangle its region "#part" names (the
// part with the margin the screenshot tool keeps round it).
QImage figure_picture(const QString& name, const fs::path& figures) {
    const qsizetype hash = name.indexOf(QLatin1Char('#'));
    const fs::path file = figures / name.left(hash).toStdString();
    QImage image;
    if (!image.load(QString::fromStdString(file.string())))
        throw tarkel::Error("figure not found or not a picture: " + file.string());
    if (hash < 0) return image;
    const QString region = name.mid(hash + 1);
    const fs::path regions = fs::path(file).replace_extension(".regions");
    const std::optional<QRect> rect = region_rect(regions, region);
    if (!rect) throw tarkel::Error(regions.string() + " names no region '" + region.toStdString() + "'");
    if (rect->isEmpty() || !image.rect().contains(*rect))
        throw tarkel::Error("figure region '" + name.toStdString() + "' is not a rectangle inside the " +
                            std::to_string(image.width()) + "x" + std::to_string(image.height()) + " picture");
    return image.copy(*rect);
}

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
        const QImage image = figure_picture(name, figures);
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        const double width = std::min(FIGURE_WIDTH, static_cast<double>(image.width()));
        format.setWidth(width);
        format.setHeight(width * image.height() / image.width());
        cursor.setCharFormat(format);
    }
}

// Fills the contents table's page cells of `laid`, a document laid out on pages of `page_height`:
// each chapter heading's page is where its first line falls.
void number_contents(QTextDocument& laid, double page_height) {
    QTextTable* contents = nullptr;
    std::vector<QTextBlock> chapters;
    bool after_heading = false;
    for (QTextBlock block = laid.begin(); block.isValid(); block = block.next()) {
        const bool chapter = block.blockFormat().headingLevel() == 2;
        if (chapter && block.text() == QStringLiteral("Contents")) {
            after_heading = true;
            continue;
        }
        if (after_heading && !contents)
            if (QTextTable* table = QTextCursor(block).currentTable()) contents = table;
        if (chapter) chapters.push_back(block);
    }
    if (!contents) return;
    // Every page is found before any cell changes, since a filled cell moves the blocks after it.
    std::vector<int> pages;
    for (const QTextBlock& chapter : chapters) {
        // The heading's first line, not its block: the space above a heading pushed onto the next
        // page stays at the foot of the last.
        const double top = laid.documentLayout()->blockBoundingRect(chapter).top() + chapter.layout()->lineAt(0).y();
        pages.push_back(static_cast<int>(top / page_height) + 1);
    }
    for (std::size_t i = 0; i < pages.size() && static_cast<int>(i) + 1 < contents->rows(); ++i) {
        QTextCursor cell = contents->cellAt(static_cast<int>(i) + 1, 1).firstCursorPosition();
        cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cell.insertText(QString::number(pages[i]));
    }
}

// Throws when a line of `laid`, a document laid out on its pages, runs past the page's right
// margin, `right` across the page: a line the layout cannot break (a code line, a long path) would
// print cut off at the paper's edge.
void check_margins(const QTextDocument& laid, double right, const fs::path& markdown) {
    for (QTextBlock block = laid.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const double left = laid.documentLayout()->blockBoundingRect(block).x();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (left + line.x() + line.naturalTextWidth() <= right + 0.5) continue;
            const QString text = block.text().mid(line.textStart(), line.textLength()).trimmed();
            throw tarkel::Error(markdown.string() + ": a line runs past the page's right margin: \"" +
                                text.toStdString() + "\"");
        }
    }
}

// Prints `document` on `writer`'s pages with 2 cm clear on every side and each page's number at the
// foot of its right margin, its contents table numbered from the very layout that is printed. The
// document's own printing lays it out a second time, and where a figure a few pixels taller than
// before met the foot of a page the two broke it differently, so the contents named the page before
// the one a chapter was printed on.
void print_with_contents(const QTextDocument& document, QPdfWriter& writer, const fs::path& markdown) {
    const std::unique_ptr<QTextDocument> laid(document.clone());
    laid->setDefaultFont(document.defaultFont());
    laid->documentLayout()->setPaintDevice(&writer);
    // The margin is in the document's units, scaled to the device as the layout places the frame;
    // the page body is the writer's whole page in its own pixels.
    const int margin = static_cast<int>(2 / 2.54 * DOCUMENT_DPI);
    QTextFrameFormat frame = laid->rootFrame()->frameFormat();
    frame.setMargin(margin);
    laid->rootFrame()->setFrameFormat(frame);
    const QSizeF body(writer.width(), writer.height());
    laid->setPageSize(body);
    number_contents(*laid, body.height());
    // Filling the cells has the layout redo its pass from the contents on, and that pass can leave
    // the manual's last blocks (those after its last figure) without lines, so they would not
    // print: the whole document is laid out anew.
    laid->markContentsDirty(0, laid->characterCount());
    const double device_margin = margin * writer.resolution() / DOCUMENT_DPI;
    check_margins(*laid, body.width() - device_margin, markdown);

    const QFont number_font(laid->defaultFont(), &writer);
    const QFontMetricsF metrics(number_font, &writer);
    QPainter painter(&writer);
    for (int page = 0; page < laid->pageCount(); ++page) {
        if (page > 0) writer.newPage();
        const QRectF view(0, page * body.height(), body.width(), body.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        laid->documentLayout()->draw(&painter, context);
        painter.restore();
        const QString number = QString::number(page + 1);
        painter.setFont(number_font);
        painter.drawText(QPointF(body.width() - device_margin - metrics.horizontalAdvance(number),
                                 body.height() - device_margin + metrics.ascent() + 5 * writer.resolution() / 72.0),
                         number);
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
    document.setMarkdown(with_captions_and_contents(QString::fromStdString(tarkel::foundation::read_file(markdown))));
    place_figures(document, figures);

    fs::create_directories(out.parent_path());
    const fs::path part = out.string() + ".part";
    // A manual that fails leaves no partial file: the writer's own end writes it once more.
    try {
        QPdfWriter writer(QString::fromStdString(part.string()));
        // The document's own printing keeps 2 cm clear on every side and numbers the pages there.
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setTitle(first_heading(document));
        writer.setCreator("TarkelStudio");
        print_with_contents(document, writer, markdown);
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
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
