#include "app/CampaignEditorModule.h"

#include "platform/text/TextTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QThread>
#include <stdexcept>

namespace
{
using Create = TQvDBForm* (*)(QWidget*, const QString&);
using WarmUp = void (*)(TQvDBForm*);

QLibrary& module()
{
    // Never unloaded: the editor lives until the program ends.
    static QLibrary library;
    if (!library.isLoaded()) {
        library.setFileName(CampaignEditorModule::path());
        if (!library.load()) {
            throw std::runtime_error(
                Translate(QStringLiteral("No se puede cargar el editor de campañas (%1): %2"))
                    .arg(QDir::toNativeSeparators(CampaignEditorModule::path()), library.errorString())
                    .toStdString());
        }
    }
    return library;
}

template <typename Function> Function entry(const char* name)
{
    auto function = reinterpret_cast<Function>(module().resolve(name));
    if (!function) {
        throw std::runtime_error(
            Translate(QStringLiteral("No se puede cargar el editor de campañas (%1): %2"))
                .arg(QDir::toNativeSeparators(CampaignEditorModule::path()), QString::fromLatin1(name))
                .toStdString());
    }
    return function;
}
} // namespace

void CampaignEditorModule::loadThen(QObject* context, const std::function<void()>& ready)
{
    QThread* loader = QThread::create([] {
        try {
            module();
        } catch (...) {
        }
    });
    loader->setObjectName(QStringLiteral("EditorModuleLoader"));
    QObject::connect(loader, &QThread::finished, context, ready);
    QObject::connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    // A program closed at once must not end while the libraries are still being loaded: exit
    // would tear down what the loading thread is using.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, loader, [loader] { loader->wait(); });
    loader->start(QThread::LowPriority);
}

QString CampaignEditorModule::path()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvane-editor.so"));
}

TQvDBForm* CampaignEditorModule::create(QWidget* owner, const QString& appDirectory)
{
    return entry<Create>("corvaneCreateCampaignEditor")(owner, appDirectory);
}

void CampaignEditorModule::warmUp(TQvDBForm* editor)
{
    entry<WarmUp>("corvaneWarmUpCampaignEditor")(editor);
}
