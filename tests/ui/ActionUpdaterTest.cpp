#include "platform/ui/ActionUpdater.h"

#include "platform/ui/BusyCursor.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

TEST(ActionUpdaterTest, EnabledStateFollowsTheDataAfterInput)
{
    QWidget window;
    auto* button = new QPushButton("x", &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ActionUpdater updater;
    QAction action("Enviar campaña");
    int rows = 0;
    updater.add(&action, [&] { action.setEnabled(rows > 0); });
    QTest::qWait(100);
    EXPECT_FALSE(action.isEnabled());

    rows = 1;
    // A click is input: the next idle moment runs the handlers.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return action.isEnabled(); }, 2000));
}

TEST(ActionUpdaterTest, OwnChangesDoNotKeepItRunning)
{
    ActionUpdater updater;
    updater.setInterval(10);
    QAction action("a");
    int runs = 0;
    updater.add(&action, [&] {
        ++runs;
        // Changing the action posts events of its own; they must not keep the updater busy.
        action.setEnabled(!action.isEnabled());
    });
    QTest::qWait(100);
    const int settled = runs;
    EXPECT_GE(settled, 1);
    // Only events that can change data trigger a pass; the handler's own changes do not.
    QCoreApplication::processEvents();
    QTest::qSleep(200);
    QCoreApplication::processEvents();
    EXPECT_LE(runs, settled + 1);
}

TEST(ActionUpdaterTest, PassesAreThrottledAndDestroyedActionsDropOut)
{
    ActionUpdater updater;
    updater.setInterval(200);
    auto action = std::make_unique<QAction>("a");
    int runs = 0;
    updater.add(action.get(), [&] { ++runs; });
    updater.updateNow();
    EXPECT_EQ(runs, 1);
    for (int i = 0; i < 20; ++i) {
        updater.requestUpdate();
        QTest::qWait(5);
    }
    // 100 ms of requests within a 200 ms interval: no second pass yet.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 1000));

    action.reset();
    updater.updateNow();
    EXPECT_EQ(runs, 2);
}

TEST(BusyCursorTest, CallsDoNotNest)
{
    BusyCursor::setBusy(true);
    BusyCursor::setBusy(true);
    EXPECT_TRUE(BusyCursor::isBusy());
    BusyCursor::setBusy(false);
    EXPECT_FALSE(BusyCursor::isBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    BusyCursor::setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
