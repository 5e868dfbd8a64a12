// The application object's error box: an exception escaping an event handler is shown there
// and the program goes on. Needs the real application object, hence a main of its own.
#include "app/CorvaneApplication.h"
#include "platform/ui/MessageDialog.h"

#include <QEvent>
#include <QMetaObject>
#include <cstdio>
#include <stdexcept>

namespace
{
class Throwing : public QObject
{
public:
    int thrown = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++thrown;
            if (thrown == 1) {
                throw std::runtime_error("fallo de prueba");
            }
            throw 42; // not a std::exception: shown with an empty text
        }
        return QObject::event(e);
    }
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CorvaneApplication app(argc, argv);
    QList<MessageDialog::Request> shown;
    MessageDialog::setTestHook([&shown](const MessageDialog::Request& r) {
        shown << r;
        return int(mrOk);
    });
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Posted after the two events, so it runs after both, however slow the machine.
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();

    const bool ok = target.thrown == 2 && shown.size() == 2 && shown.at(0).type == DialogType::Error &&
                    shown.at(0).text == QStringLiteral("fallo de prueba") && shown.at(1).text.isEmpty();
    std::printf("%s: %d passed, %d failed\n", ok ? "notify" : "notify", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}
