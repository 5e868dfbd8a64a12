#pragma once

#include "campaigns/CampaignProgress.h"
#include "campaigns/PendingWrites.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;
class QThread;
class SendControl;

// The main window's side of the sending threads. A thread never waits for it: each call below is
// posted to hostObject()'s thread and runs there later, in the order the thread made them. The
// thread writes its log rows and run state itself; pause and stop reach it through its SendControl.
class SenderHost
{
public:
    virtual ~SenderHost() = default;

    // logType "UpdateCampaign": the campaign's grid row takes the run state (after the set-up, at
    // every change of state, and a run's progress a few times a second at most).
    // "SetupFailed": the set-up met the error logText and nothing was sent; the row goes back to its
    // state before Start. "WriteFailed": a database write failed (logText says why); the run ends
    // paused and hands what it could not write to SenderFinished. "Notice": a message the user must
    // see (the contacts file of an "MS Outlook" list is missing).
    virtual void
    HandleSenderEvent(const CampaignProgress& campaign, const QString& logText, const QString& logType, bool error) = 0;
    // The thread's end call, its last one. unwritten is what a failed write left (empty otherwise):
    // the next Start of the campaign must pass it on (SenderContext::unwritten).
    virtual void SenderFinished(int campaignId, const PendingWrites& unwritten) = 0;
    // The object whose thread runs the calls above.
    virtual QObject* hostObject() = 0;
};

// What a sending thread takes from the main window when it is started, read there in the main
// thread.
struct SenderContext
{
    QString connectionString; // the shared connection's string (the program's DB.sqlite)
    QString appDirectory;     // the data folder (AppDirectory): error.txt, contacts.vcf
    QString settingsCC;       // SETTINGS.CC
    QString settingsBCC;      // SETTINGS.BCC
    QString outlookFields;    // SETTINGS.OutlookFields, one field name per line
    bool disableLog = false;  // SETTINGS.DisableLog: the run stores no MAILINGS_LOG row
    // The run's pause and stop requests and its published state; made by the host for this run.
    std::shared_ptr<SendControl> control;
    // What an earlier run of the campaign could not write; written before anything else.
    PendingWrites unwritten;
    // A recipient refused for now (4xx, a lost connection) is tried again after the others, this
    // many more times, this long after each try.
    int retryAttempts = 3;
    int retryPauseSeconds = 120;
};

// Creates and starts the sending thread of one campaign. The set-up (the campaign's rows, the
// list) runs in the thread; its failure comes back as "SetupFailed". The thread frees itself when
// it ends; the caller may watch QThread::finished.
using SenderFactory = std::function<QThread*(SenderHost& host, const SenderContext& context, int campaignId)>;
