#pragma once

#include <QApplication>

#include <exception>

// The application object: the one place where exceptions that escape an event handler end,
// shown in the application's error box.
class CorvaneApplication : public QApplication
{
    Q_OBJECT
public:
    CorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The application's error box; exceptions that are not std::exception show an empty text.
    static void showException(std::exception_ptr error);

    // Asked by start-up code that cannot go on (database not opened): the message loop is not run.
    static void requestTerminate();
    static bool terminateRequested();
    static void clearTerminateRequest();
};
