// A bare Qt Widgets window, for startup.sh: process start to a shown QMainWindow, then quit.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    window.repaint();
    QTimer::singleShot(0, [&clock] {
        std::printf("main window shown after %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
