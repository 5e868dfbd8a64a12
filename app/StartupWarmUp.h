#pragma once

#include <QString>
#include <future>
#include <thread>

// What the start-up can do in a thread while the main thread builds and shows the splash window:
// reading the text table and filling the font database (both safe from any thread). Made after
// the application object, ended (waited for) before it goes.
class StartupWarmUp
{
public:
    explicit StartupWarmUp(const QString& idiomaPath);
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Waits until the text table is read; throws what reading it threw (DbError).
    void waitForTexts();

private:
    std::promise<void> m_textsRead;
    std::future<void> m_texts;
    std::thread m_thread;
};
