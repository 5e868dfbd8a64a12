#include "app/WebEngineSetup.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

namespace
{
void allowWebViewForRoot()
{
    if (::geteuid() != 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        return;
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fprintf(stderr,
                 "Corvane runs as root: the campaign editor's web view runs without Chromium's sandbox. "
                 "Run it as an ordinary user to keep the sandbox.\n");
}

// Without the sandbox the zygote serves no purpose, yet starting it holds the main thread (waiting
// for it to report) for most of the engine's start.
void skipZygoteWithoutSandbox()
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-zygote")) {
        return;
    }
    flags += flags.isEmpty() ? "--no-zygote" : " --no-zygote";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}
} // namespace

void WebEngineSetup::prepare()
{
    allowWebViewForRoot();
    skipZygoteWithoutSandbox();
}
