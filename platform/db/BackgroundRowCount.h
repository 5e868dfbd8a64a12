#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class QThread;

// Counts a table's rows, and finds its highest key, on a thread of its own over a connection of
// its own to the program's SQLite file, so that counting a long table never holds the caller's
// thread. One count runs at a time; a count asked while one runs is made once it ends, and only
// the last one asked is answered. Used from the thread that created it.
class BackgroundRowCount : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundRowCount(QObject* parent = nullptr);
    // Waits for a count in flight (its answer is dropped).
    ~BackgroundRowCount() override;

    // Table and key are the program's own names, not outside input.
    void start(const QString& adoConnectionString, const QString& table, const QString& keyField);
    // A count is asked and not yet answered.
    bool isPending() const
    {
        return m_thread != nullptr || m_queued;
    }
    // Drops what was asked; with wait, also waits until the thread has closed its connection
    // (before the file is closed, moved or replaced).
    void cancel(bool wait);

signals:
    void counted(qint64 rows, const QVariant& highestKey);
    void failed(const QString& error);

private:
    struct Answer;

    void run();
    void finished(quint64 threadNumber);

    QThread* m_thread = nullptr;
    quint64 m_threadNumber = 0;
    std::shared_ptr<Answer> m_answer;
    bool m_queued = false;
    QString m_connectionString;
    QString m_table;
    QString m_keyField;
};
