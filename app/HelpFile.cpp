#include "app/HelpFile.h"

#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void openHelp(const QString& appDirectory, QWidget* parent)
{
    const QString path = QDir(appDirectory).absoluteFilePath(QStringLiteral("ayuda.pdf"));
    if (!QFileInfo(path).isFile()) {
        MessageDialog::messageDlg(Translate(QStringLiteral("No se encuentra el archivo:")) + QLatin1Char(' ') +
                                      QDir::toNativeSeparators(path),
                                  DialogType::Error,
                                  ButtonOk,
                                  parent);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        MessageDialog::messageDlg(Translate(QStringLiteral("No ha sido posible abrir el archivo:")) + QLatin1Char(' ') +
                                      QDir::toNativeSeparators(path),
                                  DialogType::Error,
                                  ButtonOk,
                                  parent);
    }
}
