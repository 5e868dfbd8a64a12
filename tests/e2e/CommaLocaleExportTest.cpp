// The program under a language that writes numbers with a decimal comma (es_ES.UTF-8): its
// Excel export still opens in another reader of the format (openpyxl), which wants points.
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <langinfo.h>

namespace
{
const char* const commaLocale = "es_ES.UTF-8";

std::string text(const QString& s)
{
    return s.toStdString();
}

// The decimal separator of the locale as the C library loads it with the current LOCPATH;
// empty when it cannot be loaded.
QString decimalSeparator()
{
    const locale_t locale = newlocale(LC_NUMERIC_MASK, commaLocale, nullptr);
    if (!locale) {
        return {};
    }
    const QString separator = QString::fromUtf8(nl_langinfo_l(RADIXCHAR, locale));
    freelocale(locale);
    return separator;
}

// Makes the locale with localedef when the machine lacks it, in the tests' state folder (kept
// for later runs): the folder to give as LOCPATH, empty when the system has the locale. Made
// under another name and renamed, so that two tests at once never load half a locale.
QString localePath(QString& error)
{
    if (!decimalSeparator().isEmpty()) {
        return {};
    }
    const QString root = qEnvironmentVariable("CORVANE_TEST_STATE") + QStringLiteral("/locale");
    const QString target = root + QLatin1Char('/') + QLatin1String(commaLocale);
    if (!QFileInfo::exists(target + QStringLiteral("/LC_NUMERIC"))) {
        QDir().mkpath(root);
        QTemporaryDir scratch(root + QStringLiteral("/making-XXXXXX"));
        const QString made = scratch.filePath(QLatin1String(commaLocale));
        QProcess localedef;
        localedef.setProcessChannelMode(QProcess::MergedChannels);
        localedef.start(
            QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("es_ES"), QStringLiteral("-f"), QStringLiteral("UTF-8"), made});
        if (!localedef.waitForFinished(120000) || !QFileInfo::exists(made + QStringLiteral("/LC_NUMERIC"))) {
            error = QStringLiteral("localedef could not make %1: %2")
                        .arg(QLatin1String(commaLocale), QString::fromLocal8Bit(localedef.readAll()));
            return {};
        }
        QDir().rename(made, target); // a test that made it first wins
    }
    return root;
}

TEST(CommaLocale, ExcelExportOpensInAnotherReader)
{
    QString error;
    const QString locales = localePath(error);
    ASSERT_TRUE(error.isEmpty()) << text(error);
    if (!locales.isEmpty()) {
        qputenv("LOCPATH", locales.toLocal8Bit());
    }
    ASSERT_EQ(decimalSeparator(), QStringLiteral(",")) << "the program must really run under a decimal comma";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString data = tmp.filePath(QStringLiteral("data"));
    const QString prepared = ProgramRun::prepareDataFolder(data);
    ASSERT_TRUE(prepared.isEmpty()) << text(prepared);
    QProcessEnvironment env = ProgramRun::environment(tmp.filePath(QStringLiteral("session")), data);
    env.remove(QStringLiteral("LC_CTYPE"));
    env.insert(QStringLiteral("LANG"), QLatin1String(commaLocale));
    env.insert(QStringLiteral("LC_ALL"), QLatin1String(commaLocale));
    if (!locales.isEmpty()) {
        env.insert(QStringLiteral("LOCPATH"), locales);
    }

    ProgramRun run(data, env);
    ASSERT_TRUE(run.started()) << text(run.error()) << "\n" << text(run.tail());
    const QString file = tmp.filePath(QStringLiteral("altas.xls"));
    const ProgramRun::Answer exported = run.command({QStringLiteral("exportbounced"), file});
    ASSERT_TRUE(exported.ok) << text(exported.text) << "\n" << text(run.tail());
    EXPECT_EQ(run.close(), 0) << text(run.tail());

    // The exporter writes the workbook format whatever extension the dialog was given.
    const QString workbook = tmp.filePath(QStringLiteral("altas.xlsx"));
    ASSERT_TRUE(QFileInfo::exists(workbook));
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\n"
                        "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
                        "print(sheet.page_margins.left, sheet.column_dimensions['A'].width, sheet['A1'].value)\n"),
         workbook});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString output = QString::fromUtf8(python.readAll()).trimmed();
    ASSERT_EQ(python.exitCode(), 0) << text(output);
    const QStringList fields = output.split(QLatin1Char(' '));
    ASSERT_GE(fields.size(), 3) << text(output);
    EXPECT_EQ(fields[0], QStringLiteral("0.7")) << text(output);
    EXPECT_GT(fields[1].toDouble(), 0.0) << text(output);
}
} // namespace
