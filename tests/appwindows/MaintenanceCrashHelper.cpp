// Runs one maintenance flow on a data folder and dies (SIGKILL) at the named checkpoint, as a
// program killed in the middle of it: what it leaves behind is then the tests' to look at.
// Usage: maintenance_crash_helper compaction|backup|restore CHECKPOINT DATA_FOLDER [FILE]
// FILE is the backup to write or to restore. Exit code 3: the checkpoint was never reached.
#include "app/MaintenanceFlows.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageDialog.h"
#include "tests/appwindows/TestHost.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s FLOW CHECKPOINT DATA_FOLDER [FILE]\n", argv[0]);
        return 2;
    }
    const QString flow = args.at(1);
    const QString point = args.at(2);
    const QString file = args.value(4);

    MessageDialog::setTestHook([](const MessageDialog::Request&) { return int(mrYes); });
    FileDialog::setTestHook([&](const FileDialog::Request&) { return FileDialog::Result{file}; });
    setMaintenanceCheckpoint([&](const QString& reached) {
        if (reached == point) {
            std::raise(SIGKILL);
        }
    });

    TestHost host(args.at(3));
    host.reconnectDatabase(false);
    if (flow == QStringLiteral("compaction")) {
        ActionOptimizarDBFlow(host);
    } else if (flow == QStringLiteral("backup")) {
        ActionCrearCopiaFlow(host);
    } else if (flow == QStringLiteral("restore")) {
        ActionRestaurarCopiaFlow(host);
    } else {
        return 2;
    }
    return 3;
}
