// Runs one campaign to its end with a headless host, as the program would, and exits:
//   campaign_driver DATA_FOLDER CAMPAIGN_ID
// The data folder holds DB.sqlite. Exit status 0 when the run ended, 2 when the set-up failed.
#include "platform/db/LocalTimeZone.h"
#include "platform/mail/MailGlobal.h"
#include "platform/sources/Utf8Characters.h"
#include "platform/text/CNumberFormat.h"
#include "tests/campaigns/TestSenderHost.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    pinLocalTimeZone(); // as the program does
    QCoreApplication app(argc, argv);
    useUtf8Characters(); // as the program does
    useCNumberFormat();
    mailGlobalInit();
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: campaign_driver DATA_FOLDER CAMPAIGN_ID\n");
        return 1;
    }
    SenderContext context;
    context.appDirectory = args.at(1);
    context.connectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1")
                                   .arg(QDir(args.at(1)).filePath(QStringLiteral("DB.sqlite")));
    try {
        TestSenderHost host(context.connectionString);
        host.start(context, args.at(2).toInt());
        return host.waitForAll(10 * 60 * 1000) ? 0 : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
