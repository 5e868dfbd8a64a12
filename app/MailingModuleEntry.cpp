// The mailing module as the program loads it (corvane-mailing.so), once its main window is up: the
// code that needs libcurl, GMime, ODBC, the keyring, libsodium, Qt Network, Qt Charts or
// libxlsxwriter, so that the program starts without loading them.
#include "app/MailingParts.h"
#include "app/SecretKeyLossPrompt.h"
#include "app/TQvDBFormReports.h"
#include "audience/accounts/TQvDBFormListCuentasCorreo.h"
#include "audience/bounces/TQvBounceCheck.h"
#include "audience/bounces/TQvDBFormBounced.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "campaigns/TQvSendCampaign.h"
#include "platform/mail/MailGlobal.h"

// Process-wide set-up of the libraries above, run once right after loading, before any of the
// module's threads or windows exists.
extern "C" Q_DECL_EXPORT void corvaneMailingInit()
{
    mailGlobalInit();
    installSecretKeyLossPrompt();
}

extern "C" Q_DECL_EXPORT void corvaneMailingParts(MailingParts* parts)
{
    parts->sender = &TQvSendCampaign::launch;
    parts->bounceCheck = &TQvBounceCheck::launch;
    parts->listsWindow = [](QWidget* owner) { return new TQvDBFormListListasCorreo(owner); };
    parts->accountsWindow = [](QWidget* owner) { return new TQvDBFormListCuentasCorreo(owner); };
    parts->bouncedWindow = [](QWidget* owner, const MailingParts::BounceCheckAccess& access) {
        auto* window = new TQvDBFormBounced(owner);
        window->startBounceCheck = access.start;
        window->bounceCheckRunning = access.running;
        window->runningBounceCheck = access.thread;
        return window;
    };
    parts->reports = [](QWidget* owner, const QVariant& campaignId) { TQvDBFormReports::Execute(owner, campaignId); };
}
