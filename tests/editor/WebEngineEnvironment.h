#pragma once

#include <QCoreApplication>
#include <QtGlobal>

// For the editor's timed programs, before the application object exists: the web view wants
// shared rendering contexts, runs here without its sandbox (they may run as root), offscreen
// unless a platform is named.
inline void prepareWebEngineEnvironment()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}
