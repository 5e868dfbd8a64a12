#pragma once

#include <functional>

class QObject;
struct MailingParts;

// The mailing module corvane-mailing.so beside the program (MailingParts says what it holds),
// loaded once the main window is up so that the program starts without the libraries only it
// needs. Main thread only (loadThen loads in its own thread).
class MailingModule
{
public:
    // Loads the module and its libraries in a thread and sets up their process-wide state there,
    // then calls ready on context's thread; a failed load is left for parts to report.
    static void loadThen(QObject* context, const std::function<void()>& ready);
    // The module's factories. Throws std::runtime_error naming the module when it cannot be loaded.
    static MailingParts parts();
};
