#include "app/SecretKeyLossPrompt.h"

#include "platform/secrets/SecretStore.h"
#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"

#include <QApplication>
#include <QThread>

void installSecretKeyLossPrompt()
{
    SecretStore::setKeyLossHandler([](const QString& message) {
        // Only a window can ask; elsewhere the error stands, with the way out in its text.
        if (!qApp || QThread::currentThread() != qApp->thread()) {
            return false;
        }
        const QString question =
            message + QStringLiteral("\n\n") +
            Translate(QStringLiteral("¿Desea apartar ahora el archivo de contraseñas y empezar uno nuevo?"));
        return MessageDialog::messageDlg(
                   question, DialogType::Confirmation, ButtonYes | ButtonNo, QApplication::activeWindow()) == mrYes;
    });
}
