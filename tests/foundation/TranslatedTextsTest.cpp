/*
 * Checks the shipped language table against the program's sources and against its own rules. One
 * test collects every string literal passed to Translate, plus every caption in the Designer
 * forms, and requires a row for each. Another requires certain columns, a Spanish cell equal to
 * Native, a non-empty English cell and no duplicate Native text. A parameterised test then loads
 * the rows once and requires every row to have a cell in each language, with the same argument
 * markers as its Native text.
 */
#include "platform/text/TextTable.h"
#include "tests/common/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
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
    // Every file under these six folders, at any depth, is a candidate.
    for (const char* folder : {"app", "framework", "campaigns", "audience", "forms", "platform"}) {
        QDirIterator it(testpaths::sourceDir() + QLatin1Char('/') + QLatin1String(folder), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            for (const QString& s : suffixes) {
                // The .cpp and .h suffixes never both match one name, so each file is listed once.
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
    // Group 1 takes one or more adjacent string literals right after Translate(, optionally
    // wrapped in QStringLiteral( or QString::fromUtf8( or prefixed by u. Calls whose argument is a
    // variable or an expression do not match and go unchecked.
    static const QRegularExpression call(
        QStringLiteral(R"re(\bTranslate\(\s*(?:QStringLiteral\(|QString::fromUtf8\(|u)?((?:"(?:[^"\\]|\\.)*"\s*)+))re"));
    // The capture is the body of one literal, without its quotes. An escaped quote does not end
    // it.
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList texts;
    auto it = call.globalMatch(code);
    while (it.hasNext()) {
        QString joined;
        auto pieces = piece.globalMatch(it.next().captured(1));
        while (pieces.hasNext()) {
            // Adjacent literals are joined the way the compiler joins them: Translate("Crear "
            // "campaña") yields "Crear campaña".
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
    // The name of the most recently opened property decides whether a later string element is
    // taken as a caption.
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
    // Zero texts would mean the scan ran over nothing, and an empty missing list would pass
    // without checking anything.
    EXPECT_GT(seen, 0) << "the scan found no texts at all";
    EXPECT_TRUE(missing.isEmpty()) << "texts without a row in idioma.tsv:\n" << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(TranslatedTexts, SpanishAndEnglishColumnsAreCompleteAndSpanishIsNative)
{
    TextTable table;
    table.load(testpaths::idiomaDatabase());
    for (const char* column : {"Native", "Español", "English", "Català", "Deutsch", "Français", "Chinese", "Japanese"}) {
        // Each required language must be a column of the shipped table.
        EXPECT_TRUE(table.columns().contains(QString::fromUtf8(column))) << column;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("idiomaCheck"));
    db.setDatabaseName(testpaths::idiomaDatabase());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The first query finds rows whose Español differs from Native (IS NOT also counts a NULL
    // cell) or whose English is NULL or empty. The UNION adds every Native text that appears more
    // than once.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Native FROM Idioma WHERE \"Español\" IS NOT Native OR English IS NULL OR English = '' "
                                      "UNION ALL SELECT Native FROM Idioma GROUP BY Native HAVING COUNT(*) > 1")));
    QStringList bad;
    while (q.next()) {
        bad << q.value(0).toString();
    }
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

namespace
{
// The rows of the table as shipped: Native and one cell per language, by column name.
struct IdiomaRows
{
    QStringList languages;
    QList<QHash<QString, QString>> rows;
};

const IdiomaRows& idiomaRows()
{
    // The rows are read once per process, on the first call, and then shared by every language
    // instance.
    static const IdiomaRows data = [] {
        IdiomaRows d;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("idiomaRows"));
        db.setDatabaseName(testpaths::idiomaDatabase());
        if (!db.open()) {
            // If the database cannot be opened, the result is empty, and the test's check on the
            // language list then fails.
            return d;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM Idioma ORDER BY ID"));
        for (int i = 0; i < q.record().count(); ++i) {
            const QString name = q.record().fieldName(i);
            // Every column except ID and Native counts as a language.
            if (name != QLatin1String("ID") && name != QLatin1String("Native")) {
                d.languages << name;
            }
        }
        while (q.next()) {
            QHash<QString, QString> row;
            row.insert(QStringLiteral("Native"), q.value(QStringLiteral("Native")).toString());
            for (const QString& language : d.languages) {
                row.insert(language, q.value(language).toString());
            }
            d.rows << row;
        }
        return d;
    }();
    return data;
}

// The arguments a text takes: %1..%99 (QString::arg) and printf's %s, %d; each counted once.
QStringList placeholders(const QString& text)
{
    // \d{1,2} is greedy, so "%12" is read as one marker, not "%1" followed by "2".
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2}|[sd])"));
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        found << it.next().captured(0);
    }
    found.removeDuplicates();
    // After deduplication and sorting, order and repetition do not matter. "%2 de %1" and "%1 of
    // %2 %1" both give [%1, %2].
    found.sort();
    return found;
}

class IdiomaLanguage : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// A row without a cell for a language shows an empty caption or an empty dialog in that language,
// and a cell that drops or invents an argument shows the wrong value or a bare "%1".
TEST_P(IdiomaLanguage, EveryRowHasThisLanguageWithTheSameArguments)
{
    const QString language = QString::fromUtf8(GetParam());
    const IdiomaRows& table = idiomaRows();
    ASSERT_TRUE(table.languages.contains(language)) << GetParam();
    // More than 100 rows guards against the table loading empty or cut short.
    ASSERT_GT(table.rows.size(), 100);
    QStringList empty;
    QStringList mismatched;
    for (const auto& row : table.rows) {
        const QString native = row.value(QStringLiteral("Native"));
        const QString cell = row.value(language);
        // A blank cell counts as missing only when the Native text has content. Otherwise the two
        // sets of markers must be equal.
        if (cell.trimmed().isEmpty() && !native.trimmed().isEmpty()) {
            empty << native;
        } else if (placeholders(cell) != placeholders(native)) {
            mismatched << QStringLiteral("%1 => %2").arg(native, cell);
        }
    }
    EXPECT_TRUE(empty.isEmpty()) << "rows without a translation:\n" << empty.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(mismatched.isEmpty()) << "arguments differ:\n" << mismatched.join(QLatin1Char('\n')).toStdString();
}

std::string languageTestName(const ::testing::TestParamInfo<const char*>& info)
{
    // These names are parallel to the Values list below, index for index, and must stay in the
    // same order and count. gtest test names may hold only letters, digits and underscores, which
    // is why the names are spelled without accents.
    static const char* const names[] = {"Spanish", "English", "Catalan", "German", "French", "Chinese", "Japanese"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(TranslatedTexts,
                         IdiomaLanguage,
                         ::testing::Values("Español", "English", "Català", "Deutsch", "Français", "Chinese", "Japanese"),
                         languageTestName);
