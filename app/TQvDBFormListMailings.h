#pragma once

#include "app/IniFile.h"
#include "platform/db/RecordSet.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QTimer;

// The main window: the campaign list. This file holds its start-up part: configuration,
// opening and upgrading the database, language, and what its show and close handlers do.
class TQvDBFormListMailings : public QMainWindow
{
    Q_OBJECT
public:
    explicit TQvDBFormListMailings(QWidget* owner = nullptr);
    ~TQvDBFormListMailings() override;

    // Runs the pending rows of Version.sqlite (in the current folder) on the shared connection.
    void UpgradeDatabase();
    // Bounce timer, start flags, datasets; run on first show and after compaction or restore.
    void FormShow();
    void ApplyCulture(const QString& name);
    void TranslateComponents(QObject* control, bool flag);
    void SetRunningSenders(int value);
    // Puts the default cursor back once the application has nothing left to do.
    static void ApplicationEvents1Idle();

    QString AppDirectory;
    QString ProductName;
    QString VersionText;
    QString CultureName() const;
    int RunningSenders = 0;
    bool StopAll = false;
    QWidget* EditForm = nullptr;

    // The configuration read at start-up; null once the window has closed.
    const IniFile* ConfigFile() const
    {
        return m_configFile.get();
    }
    RecordSet& QueryConfiguracion()
    {
        return m_queryConfiguracion;
    }
    QTimer* TimerBounce() const
    {
        return m_timerBounce;
    }
    QString MasterTable;
    QString KeyField;
    QString FirstKey;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildStatusBar();
    // Reads cfg.ini into ConfigFile and sets AppDirectory; true on a first start (Path was empty).
    bool readConfiguration(const QString& configPath, QString& configError);
    // Opens the shared connection; on failure shows why, asks the application to end, false.
    bool openDatabase(const QString& configPath, const QString& configError);
    void openConfiguracion();
    void FormClose();

    std::unique_ptr<IniFile> m_configFile;
    RecordSet m_queryConfiguracion;
    QTimer* m_timerBounce = nullptr;
    QList<QLabel*> m_statusPanels;
    bool m_shown = false;
};

extern TQvDBFormListMailings* QvDBFormListMailings;
