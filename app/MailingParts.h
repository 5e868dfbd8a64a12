#pragma once

#include "audience/bounces/BounceCheckFactory.h"
#include "campaigns/SenderHost.h"

#include <QVariant>
#include <functional>

class QThread;
class QWidget;
class TQvDBForm;

// What the mailing module (corvane-mailing.so) gives the main window once it is loaded: the
// sending and bounce threads and the windows that need the mail, list-source and keyring
// libraries, each through one factory.
struct MailingParts
{
    // How the suppression-log window reaches the main window's bounce check.
    struct BounceCheckAccess
    {
        std::function<void()> start;
        std::function<bool()> running;
        std::function<QThread*()> thread;
    };

    SenderFactory sender;
    BounceCheckFactory bounceCheck;
    std::function<TQvDBForm*(QWidget* owner)> listsWindow;    // TQvDBFormListListasCorreo
    std::function<TQvDBForm*(QWidget* owner)> accountsWindow; // TQvDBFormListCuentasCorreo
    std::function<TQvDBForm*(QWidget* owner, const BounceCheckAccess& access)> bouncedWindow; // TQvDBFormBounced
    // Shows the statistics window (TQvDBFormReports) modally over owner, on campaignId when valid.
    std::function<void(QWidget* owner, const QVariant& campaignId)> reports;
};
