// The campaign editor on a 1 MB page with 200 local images: time to open the campaign (flow to a
// settled editor), to save it unedited and after an edit, and the main-thread time of one state
// tick (CPU time of the main thread from posting the query to handling its answer).
//   editor_benchmark [runs]
#include "app/AppStartup.h"
#include "app/TDataModuleMain.h"
#include "app/TQvDBFormListMailings.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/TFormArticulos.h"
#include "platform/text/TextTable.h"
#include "platform/db/Connection.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"
#include "tests/common/TestPaths.h"
#include "tests/editor/WebEngineEnvironment.h"
#include "tests/foundation/DataFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
// Returns the CPU time used by the calling thread alone, in ms, so time the thread spends blocked
// or descheduled is left out.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // For example, 2 s and 500000 ns give 2000.5 ms.
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

QString bigPage(const QString& folder)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n");
    // 200 paragraphs, each with a file URL to one of the pictures main writes, numbered 0 to 199.
    for (int i = 0; i < 200; ++i) {
        html += QStringLiteral("<p><img src=\"%1\" alt=\"imagen %2\"></p>\n")
                    .arg(QUrl::fromLocalFile(QStringLiteral("%1/img%2.png").arg(folder).arg(i)).toString())
                    .arg(i);
    }
    // Pads with text until the page holds at least 1 << 20 = 1,048,576 characters (UTF-16 units,
    // not bytes).
    while (html.size() < (1 << 20)) {
        html += QStringLiteral("<p>Texto de la campaña con acentos, ñ y [[Nombre]] para cada destinatario.</p>\n");
    }
    return html + QStringLiteral("</body></html>");
}

// All figures are in milliseconds.
struct Figures
{
    double open = 0;
    double load = 0;
    double memo = 0;
    double saveUnedited = 0;
    double saveEdited = 0;
    double tick = 0;
};
} // namespace

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // The run count comes from the first argument and is at least 1; when it is absent there are 3
    // runs, and text atoi cannot read gives 0 and so 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    DataFolder data{QByteArray()};
    data.write(QStringLiteral("cfg.ini"), DataFolder::standardConfig(data.path()));
    QTemporaryDir images;
    for (int i = 0; i < 200; ++i) {
        QImage image(64, 64, QImage::Format_RGB32);
        // The hue follows i, so every picture is different.
        image.fill(QColor::fromHsv(i, 200, 200));
        image.save(QStringLiteral("%1/img%2.png").arg(images.path()).arg(i));
    }
    const QString page = bigPage(images.path());
    {
        Connection db;
        db.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(data.databasePath()));
        // The page is passed as a bound parameter, so its quotes and accents need no escaping.
        db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Message) VALUES (1, 'Grande', ?)"),
                   {page});
    }
    // Every message box is answered No without being shown, so the editor never waits for a
    // person.
    MessageDialog::setTestHook([](const MessageDialog::Request&) { return int(mrNo); });
    TDataModuleMain dataModule(nullptr, testpaths::idiomaDatabase());
    DataModuleMain = &dataModule;
    TQvDBForm::setConnection(&dataModule.connection());
    AppStartup::Result startup = AppStartup::run(dataModule.connection(), data.path());
    auto window = std::make_unique<TQvDBFormListMailings>(std::move(startup));
    window->setEditFormFactory([](QWidget* owner) { return new TFormArticulos(owner); });
    window->show();
    QApplication::processEvents();
    auto* editor = qobject_cast<TFormArticulos*>(window->EditForm.data());

    std::printf("page: %lld characters, 200 images\n", static_cast<long long>(page.size()));
    QList<Figures> all;
    // Runs runs + 1 times: run 0 starts the web engine and is left out of the medians.
    for (int run = 0; run <= runs; ++run) {
        Figures f;
        QElapsedTimer clock;
        auto* poll = new QTimer(window.get());
        poll->setInterval(1);
        // DataSetEdit1Execute below does not return until the editor closes, so everything is
        // measured inside this timer, which the event loop runs meanwhile every 1 ms until the
        // editor is settled.
        QObject::connect(poll, &QTimer::timeout, poll, [&] {
            if (!editor->isSettled()) {
                return;
            }
            poll->stop();
            // Open time is measured from the edit command up to the first tick that finds the
            // editor settled.
            f.open = clock.nsecsElapsed() / 1e6;
            clock.restart();
            editor->ActionGuardarExecute();
            f.saveUnedited = clock.nsecsElapsed() / 1e6;
            // One word typed at the start: the save then serialises the whole document.
            editor->CppWebBrowser1()->runScript(
                QStringLiteral("(function(){var r=document.createRange();r.setStart(document.body,0);"
                               "var s=document.getSelection();s.removeAllRanges();s.addRange(r);})()"));
            editor->ExecEditorCommand(QStringLiteral("InsertText"), false, QStringLiteral("Hola "));
            clock.restart();
            editor->ActionGuardarExecute();
            f.saveEdited = clock.nsecsElapsed() / 1e6;
            // Back to the stored page for the next run.
            Connection db;
            db.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(data.databasePath()));
            // Puts the stored page back, so that the next run opens the same 1 MB page unchanged.
            db.execute(QStringLiteral("UPDATE MAILINGS SET Message = ? WHERE ID_MAILINGS = 1"), {page});

            clock.restart();
            // The page load and the memo fill are each timed alone, without the rest of the
            // opening.
            editor->LoadEditorHtml(page);
            f.load = clock.nsecsElapsed() / 1e6;
            clock.restart();
            editor->cxMemoHTML()->setPlainText(page);
            f.memo = clock.nsecsElapsed() / 1e6;

            double best = 1e9;
            // The best of 20 ticks is kept so that one-off scheduling noise does not count.
            for (int i = 0; i < 20; ++i) {
                const double before = threadCpuMs();
                editor->CppWebBrowser1()->queryStateNow();
                best = std::min(best, threadCpuMs() - before);
            }
            f.tick = best;
            // Closing the editor ends this run's DataSetEdit1Execute.
            editor->close();
        });
        // Selects the grid's first row so that the edit command opens the campaign with ID 1.
        window->cxGrid1()->setCurrentIndex(window->gridModel()->index(0, 0));
        clock.start();
        poll->start();
        window->DataSetEdit1Execute();
        poll->deleteLater();
        if (run > 0) { // the first run starts the web engine
            all << f;
        }
        std::printf("run %d: open %.0f ms (page load alone %.0f ms, memo %.0f ms), save unedited %.1f ms, "
                    "save edited %.0f ms, tick %.2f ms CPU\n",
                    run,
                    f.open,
                    f.load,
                    f.memo,
                    f.saveUnedited,
                    f.saveEdited,
                    f.tick);
    }
    auto median = [&](std::function<double(const Figures&)> get) {
        QList<double> v;
        for (const Figures& f : all) {
            v << get(f);
        }
        std::sort(v.begin(), v.end());
        // Takes the upper middle for an even count: with 4 runs it returns the sorted value at
        // index 2.
        return v.at(v.size() / 2);
    };
    std::printf("median over %d runs: open %.0f ms, save unedited %.1f ms, save edited %.0f ms, "
                "state tick %.2f ms main-thread CPU\n",
                runs,
                median([](const Figures& f) { return f.open; }),
                median([](const Figures& f) { return f.saveUnedited; }),
                median([](const Figures& f) { return f.saveEdited; }),
                median([](const Figures& f) { return f.tick; }));
    // The window is destroyed before the forms' connection is cleared.
    window.reset();
    TQvDBForm::setConnection(nullptr);
    MessageDialog::setTestHook(nullptr);
    return 0;
}
