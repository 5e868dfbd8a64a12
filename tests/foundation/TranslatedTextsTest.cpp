#include "platform/text/TextTable.h"
#include "tests/common/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

// Every Spanish text the program passes to Translate, or shows as a caption of a form, has
// its row in the translation table that ships beside the program.
namespace
{
QString unescapeCpp(const QString& literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal.at(i) == QLatin1Char('\\') && i + 1 < literal.size()) {
            const QChar c = literal.at(++i);
            out += c == QLatin1Char('n') ? QChar('\n') : c == QLatin1Char('r') ? QChar('\r') : c == QLatin1Char('t') ? QChar('\t') : c;
        } else {
            out += literal.at(i);
        }
    }
    return out;
}

QStringList sourceFiles(const QStringList& suffixes)
{
    QStringList files;
    for (const char* folder : {"app", "framework", "campaigns", "audience", "forms", "platform/ui"}) {
        QDirIterator it(testpaths::sourceDir() + QLatin1Char('/') + QLatin1String(folder), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            for (const QString& s : suffixes) {
                if (f.endsWith(s)) {
                    files << f;
                }
            }
        }
    }
    return files;
}

// Literal arguments of Translate(...), adjacent literals joined.
QStringList textsPassedToTranslate(const QString& code)
{
    static const QRegularExpression call(
        QStringLiteral(R"re(\bTranslate\(\s*(?:QStringLiteral\(|QString::fromUtf8\(|u)?((?:"(?:[^"\\]|\\.)*"\s*)+))re"));
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList texts;
    auto it = call.globalMatch(code);
    while (it.hasNext()) {
        QString joined;
        auto pieces = piece.globalMatch(it.next().captured(1));
        while (pieces.hasNext()) {
            joined += unescapeCpp(pieces.next().captured(1));
        }
        texts << joined;
    }
    return texts;
}

// Captions of Designer forms: the properties the caption walk translates.
QStringList captionsOfForm(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&f);
    QStringList texts;
    QString property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
            property = xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("string") &&
                   (property == QLatin1String("text") || property == QLatin1String("title") ||
                    property == QLatin1String("windowTitle")) &&
                   xml.attributes().value(QLatin1String("notr")) != QLatin1String("true")) {
            const QString text = xml.readElementText();
            if (!text.trimmed().isEmpty()) {
                texts << text;
            }
        }
    }
    return texts;
}
} // namespace

TEST(TranslatedTexts, EveryTextTheCodeTranslatesHasARow)
{
    TextTable table;
    table.load(testpaths::idiomaDatabase());
    QStringList missing;
    int seen = 0;
    for (const QString& file : sourceFiles({QStringLiteral(".cpp"), QStringLiteral(".h")})) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QString& text : textsPassedToTranslate(QString::fromUtf8(f.readAll()))) {
            ++seen;
            if (!table.hasRow(text)) {
                missing << QStringLiteral("%1: \"%2\"").arg(QFileInfo(file).fileName(), text);
            }
        }
    }
    for (const QString& file : sourceFiles({QStringLiteral(".ui")})) {
        for (const QString& text : captionsOfForm(file)) {
            ++seen;
            if (!table.hasRow(text)) {
                missing << QStringLiteral("%1: \"%2\"").arg(QFileInfo(file).fileName(), text);
            }
        }
    }
    EXPECT_GT(seen, 0) << "the scan found no texts at all";
    EXPECT_TRUE(missing.isEmpty()) << "texts without a row in idioma.tsv:\n" << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(TranslatedTexts, SpanishAndEnglishColumnsAreCompleteAndSpanishIsNative)
{
    TextTable table;
    table.load(testpaths::idiomaDatabase());
    for (const char* column : {"Native", "Español", "English", "Català", "Deutsch", "Français", "Chinese", "Japanese"}) {
        EXPECT_TRUE(table.columns().contains(QString::fromUtf8(column))) << column;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("idiomaCheck"));
    db.setDatabaseName(testpaths::idiomaDatabase());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Native FROM Idioma WHERE \"Español\" IS NOT Native OR English IS NULL OR English = '' "
                                      "UNION ALL SELECT Native FROM Idioma GROUP BY Native HAVING COUNT(*) > 1")));
    QStringList bad;
    while (q.next()) {
        bad << q.value(0).toString();
    }
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}
