// corvane-makemanual SOURCE.md OUT.pdf
// Builds the user manual from its Markdown source (pictures beside it) into an A4 PDF: chapters
// (# headings) begin on a new page, pictures are fitted to the text width, a paragraph reading
// only "{{contents}}" becomes the table of contents with page numbers, and every page but the
// first has the manual's title and its number at the foot. The output is written to OUT.tmp and
// renamed, so a failed run never leaves a half-built file.
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <cstdio>
#include <stdexcept>

namespace
{
constexpr int Resolution = 300;
const QString ContentsMark = QStringLiteral("{{contents}}");
const QColor HeadingColor(0x1f, 0x3a, 0x5f);
const QColor RuleColor(0xb8, 0xc4, 0xd0);

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

// Lengths of frames, tables, pictures and tab stops are in pixels of 96 per inch, which the layout
// scales to the PDF's resolution; block margins and the page size are in the PDF's own pixels.
qreal pt(qreal points)
{
    return points * 96.0 / 72.0;
}

// Points to the PDF's pixels.
qreal onPage(qreal points)
{
    return points * Resolution / 72.0;
}

qreal toLayout(qreal devicePixels)
{
    return devicePixels * 96.0 / Resolution;
}

QString readUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    return QString::fromUtf8(f.readAll());
}

struct Heading
{
    int level;
    QString text;
    int position;
};

void styleHeading(QTextBlock block, int level, bool first)
{
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    const qreal sizes[] = {20, 14, 11.5};
    const qreal size = sizes[std::min(level, 3) - 1];
    format.setTopMargin(onPage(level == 1 ? 0 : size * 1.1));
    format.setBottomMargin(onPage(size * 0.5));
    if (level == 1 && !first) {
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    }
    cursor.setBlockFormat(format);
    cursor.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat chars;
    chars.setFontPointSize(size);
    chars.setFontWeight(QFont::Bold);
    chars.setForeground(HeadingColor);
    cursor.mergeCharFormat(chars);
}

// Body text, headings, pictures and tables as the manual shows them; the headings found.
QList<Heading> style(QTextDocument& doc, qreal textWidth)
{
    QList<Heading> headings;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level > 0) {
            styleHeading(block, level, headings.isEmpty());
            headings.append({level, block.text(), block.position()});
            continue;
        }
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
        // List items and table cells sit closer together than paragraphs.
        format.setBottomMargin(onPage(block.textList() || cursor.currentTable() ? 1.5 : 5));
        cursor.setBlockFormat(format);
        // Pictures fill the text width at most, keeping their shape.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat chars = fragment.charFormat();
            if (!chars.isImageFormat()) {
                continue;
            }
            QTextImageFormat image = chars.toImageFormat();
            const QUrl url = doc.baseUrl().resolved(QUrl(image.name()));
            QImageReader reader(url.toLocalFile());
            const QSize natural = reader.size();
            if (!natural.isValid()) {
                fail(QStringLiteral("picture %1 cannot be read").arg(url.toLocalFile()));
            }
            // Screenshots are taken at 96 dots per inch; a little smaller they stay readable and
            // leave room for the text beside them. Wide ones are fitted to the text width.
            const qreal width = std::min(textWidth, natural.width() * 0.8);
            image.setWidth(width);
            image.setHeight(width * natural.height() / natural.width());
            QTextCursor select(&doc);
            select.setPosition(fragment.position());
            select.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            select.setCharFormat(image);
        }
    }
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) {
            continue;
        }
        QTextTableFormat format = table->format();
        format.setBorder(pt(0.5));
        format.setBorderBrush(RuleColor);
        format.setBorderCollapse(true);
        format.setCellPadding(pt(3));
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setTopMargin(pt(4));
        format.setBottomMargin(pt(8));
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat header = cell.format();
            header.setBackground(QColor(0xe8, 0xee, 0xf4));
            cell.setFormat(header);
        }
    }
    return headings;
}

// The block holding the contents mark, or an invalid one.
QTextBlock contentsBlock(const QTextDocument& doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() == ContentsMark) {
            return block;
        }
    }
    return {};
}

// Writes the chapters and sections with their pages at the cursor, one line each; the position
// after the last. The numbers never change how many lines there are, so pages counted with
// placeholder numbers stay right once the real ones are written.
int insertContents(QTextCursor& cursor, const QList<Heading>& headings, const QList<int>& pages, qreal textWidth)
{
    bool first = true;
    for (qsizetype i = 1; i < headings.size(); ++i) {
        const Heading& h = headings.at(i);
        if (h.level > 2) {
            continue;
        }
        if (!first) {
            cursor.insertBlock();
        }
        first = false;
        QTextBlockFormat format;
        format.setTopMargin(h.level == 1 ? onPage(5) : 0);
        format.setTabPositions({QTextOption::Tab(textWidth, QTextOption::RightTab)});
        cursor.setBlockFormat(format);
        QTextCharFormat chars;
        chars.setFontWeight(h.level == 1 ? QFont::Bold : QFont::Normal);
        chars.setFontPointSize(10);
        chars.setForeground(QColor(Qt::black));
        // Sections are indented with em spaces: a margin would move the tab stop with them.
        const QString indent = h.level == 1 ? QString() : QStringLiteral("\u2003\u2003");
        cursor.insertText(indent + h.text + QLatin1Char('\t') + QString::number(pages.value(i, 99)), chars);
    }
    return cursor.position();
}

// The page (from 0) where a block's first line is; the layout rounds positions to 1/64 of a pixel,
// so a line at the very top of a page may come out a hair above it.
int pageOf(const QTextBlock& block, qreal pageHeight)
{
    const QTextLayout* layout = block.layout();
    const qreal y = layout->position().y() + (layout->lineCount() > 0 ? layout->lineAt(0).y() : 0);
    return int((y + 1) / pageHeight);
}

// A heading left at the foot of a page, its text or picture beginning on the next one, goes to the
// next page with it.
void keepHeadingsWithText(QTextDocument& doc, qreal pageHeight)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() < 2 || !block.next().isValid()) {
            continue;
        }
        doc.pageCount(); // lays out again after an earlier move
        if (pageOf(block, pageHeight) != pageOf(block.next(), pageHeight)) {
            QTextCursor cursor(block);
            QTextBlockFormat format = block.blockFormat();
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(format);
        }
    }
}

QList<int> headingPages(QTextDocument& doc, const QList<Heading>& headings, qreal pageHeight)
{
    QList<int> pages;
    for (const Heading& h : headings) {
        pages.append(pageOf(doc.findBlock(h.position), pageHeight) + 1);
    }
    return pages;
}

void render(QTextDocument& doc, QPdfWriter& pdf, const QString& title, qreal pageHeight, qreal footerHeight)
{
    QPainter painter(&pdf);
    const QRectF paint = pdf.pageLayout().paintRectPixels(Resolution);
    const int pageCount = doc.pageCount();
    QFont footerFont(QStringLiteral("DejaVu Sans"));
    footerFont.setPointSizeF(8);
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0) {
            pdf.newPage();
        }
        const QRectF view(0, page * pageHeight, paint.width(), pageHeight);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        if (page == 0) {
            continue;
        }
        const qreal y = paint.height() - footerHeight;
        painter.setPen(QPen(RuleColor, onPage(0.5)));
        painter.drawLine(QPointF(0, y + onPage(4)), QPointF(paint.width(), y + onPage(4)));
        painter.setPen(Qt::darkGray);
        painter.setFont(footerFont);
        const QRectF foot(0, y + onPage(6), paint.width(), footerHeight - onPage(6));
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignTop, title);
        painter.drawText(foot, Qt::AlignRight | Qt::AlignTop, QString::number(page + 1));
    }
}

void build(const QString& source, const QString& output)
{
    QPdfWriter pdf(output + QStringLiteral(".tmp"));
    pdf.setResolution(Resolution);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 18, 20, 14), QPageLayout::Millimeter);
    pdf.setCreator(QStringLiteral("Corvane"));
    const QRectF paint = pdf.pageLayout().paintRectPixels(Resolution);
    const qreal footerHeight = onPage(22);
    const qreal pageHeight = paint.height() - footerHeight;

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&pdf);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(10);
    doc.setDefaultFont(body);
    doc.setDocumentMargin(0);
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(source).absolutePath() + QLatin1Char('/')));
    doc.setMarkdown(readUtf8(source), QTextDocument::MarkdownDialectGitHub);
    doc.setPageSize(QSizeF(paint.width(), pageHeight));

    const qreal textWidth = toLayout(paint.width());
    const QList<Heading> headings = style(doc, textWidth);
    if (headings.isEmpty()) {
        fail(QStringLiteral("%1 has no title (a # heading)").arg(source));
    }
    const QString title = headings.first().text;
    pdf.setTitle(title);
    QTextBlock mark = contentsBlock(doc);
    int start = -1;
    int end = -1;
    if (mark.isValid()) {
        QTextCursor cursor(mark);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        start = cursor.position();
        end = insertContents(cursor, headings, {}, textWidth);
    }
    keepHeadingsWithText(doc, pageHeight);
    // The headings have moved by the contents: their pages are counted where they are now.
    QList<Heading> placed;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0) {
            placed.append({block.blockFormat().headingLevel(), block.text(), block.position()});
        }
    }
    doc.pageCount(); // lays the whole document out
    const QList<int> pages = headingPages(doc, placed, pageHeight);
    if (start >= 0) {
        QTextCursor cursor(&doc);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insertContents(cursor, placed, pages, textWidth);
    }
    render(doc, pdf, title, pageHeight, footerHeight);
}
} // namespace

int main(int argc, char** argv)
{
    // A build step: no screen is needed to lay out text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: corvane-makemanual SOURCE.md OUT.pdf\n");
        return 2;
    }
    try {
        build(args.at(1), args.at(2));
        QFile::remove(args.at(2));
        if (!QFile::rename(args.at(2) + QStringLiteral(".tmp"), args.at(2))) {
            fail(QStringLiteral("cannot write %1").arg(args.at(2)));
        }
    } catch (const std::exception& e) {
        QFile::remove(args.at(2) + QStringLiteral(".tmp"));
        std::fprintf(stderr, "corvane-makemanual: %s\n", e.what());
        return 1;
    }
    return 0;
}
