#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One start of the real corvane program, offscreen, with the end-to-end driver preloaded. The
// test sends the driver commands (tab-separated fields) and reads its answers; the program's
// own output is kept for failure messages.
class ProgramRun
{
public:
    struct Answer
    {
        bool ok = false;
        QString text; // "key=value ..." after "ok CMD", or the reason after "fail CMD:"
        QString value(const QString& key) const;
    };

    ProgramRun(const QString& dataFolder, const QProcessEnvironment& env);
    ~ProgramRun();

    // Lays out a data folder with the run script's own preparation step; the reason when it failed.
    static QString prepareDataFolder(const QString& folder);
    // Offscreen, the driver preloaded, a home of its own under `home` (the secrets file, caches and
    // the keyring lookup stay there), the locale of a session without LANG.
    static QProcessEnvironment environment(const QString& home, const QString& dataFolder);

    qint64 processId() const
    {
        return m_process.processId();
    }

    // False (with the reason in error()) when the main window did not come up.
    bool started(int timeoutMs = 60000);
    Answer command(const QStringList& fields, int timeoutMs = 90000);
    // Sends "close" and waits for the program to end; its exit code, or -1 when it did not end.
    int close(int timeoutMs = 60000);
    // Waits for a program that ends by itself; its exit code, or -1 when it did not end.
    int finished(int timeoutMs = 60000);
    QString error() const
    {
        return m_error;
    }
    // The last lines the program wrote, for failure messages.
    QString tail() const;

private:
    QProcess m_process;
    QStringList m_output;
    QString m_error;
    QByteArray m_pending;

    bool nextAnswer(const QString& cmd, int timeoutMs, Answer& answer);
    void readLines();
};
