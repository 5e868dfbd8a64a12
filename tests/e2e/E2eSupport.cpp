#include "tests/e2e/E2eSupport.h"

#include "tests/common/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <xlsxwriter.h>

namespace e2e
{
bool writeWorkbook(const QString& path, const QString& sheet, const QList<Recipient>& rows)
{
    lxw_workbook* book = workbook_new(path.toLocal8Bit().constData());
    if (!book) {
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    worksheet_write_string(ws, 0, 0, "Email", nullptr);
    worksheet_write_string(ws, 0, 1, "Nombre", nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        worksheet_write_string(ws, lxw_row_t(i + 1), 0, rows[i].email.toUtf8().constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(i + 1), 1, rows[i].nombre.toUtf8().constData(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

QString prepareDataFolder(const QString& data)
{
    QProcess prepare;
    prepare.setProcessChannelMode(QProcess::MergedChannels);
    prepare.start(testpaths::sourceDir() + QStringLiteral("/scripts/prepare-data.sh"), {testpaths::buildDir(), data});
    if (!prepare.waitForFinished(30000) || prepare.exitStatus() != QProcess::NormalExit || prepare.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(prepare.readAll());
        return output.isEmpty() ? QStringLiteral("prepare-data.sh failed") : output;
    }
    return {};
}

QProcessEnvironment programEnvironment(const QString& root, const QString& data)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir dir(root);
    for (const char* name : {"home", "config", "cache", "runtime"}) {
        QDir().mkpath(dir.filePath(QString::fromLatin1(name)));
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The locale of a session without LANG, as a new user may have it.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANG"));
    env.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("POSIX"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVANE_DATA"), data);
    env.insert(QStringLiteral("CORVANE_E2E"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_E2E_DRIVER));
    // Under AddressSanitizer the runtime is linked first, the driver comes after it; leaks and
    // sized deletes of the libraries beneath (Chromium inside Qt WebEngine, fontconfig) are
    // theirs, not the program's.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                   QStringLiteral("verify_asan_link_order=0:detect_leaks=0:new_delete_type_mismatch=0"));
    return env;
}
} // namespace e2e
