/*
 * Exercises MessageDialog in two ways: through built requests and a test hook that stands in for
 * the dialog, and through a real modal QMessageBox driven by a polling timer. answerNextDialog
 * must be armed before messageDlg is called, because messageDlg blocks in the box's modal loop and
 * the timer fires inside that loop, records what the box shows, and closes it. The fixture's
 * TearDown clears the hook and restores the default texts, so texts installed by one test do not
 * carry into the next. Escape handling runs as a parameterised suite over button sets.
 */
#include "platform/ui/MessageDialog.h"

#include "tests/common/CaseName.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Filled in by the timer callback; shown stays false if no box ever appeared, which is why the
// tests assert it before anything else.
struct SeenDialog
{
    bool shown = false;
    QString caption;
    QStringList buttonTexts;
    QString escapeText;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Waits for the modal message box, records what it shows, then lets `answer` close it.
void answerNextDialog(SeenDialog& seen, std::function<void(QMessageBox*)> answer)
{
    // The timer has no parent and must outlive this function, because the dialog opens only after
    // it returns; it deletes itself once it has found the box.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // seen is captured by reference, so it must still exist when messageDlg's modal loop runs the
    // callback.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks every 10 ms; ticks that come before the box exists or becomes visible are ignored.
        if (!box || !box->isVisible()) {
            return;
        }
        // Stopping first keeps later ticks from recording the box again or answering it twice.
        timer->stop();
        timer->deleteLater();
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        for (QAbstractButton* button : box->buttons()) {
            seen.buttonTexts << button->text();
        }
        if (box->escapeButton()) {
            seen.escapeText = box->escapeButton()->text();
        }
        // The answer closes the box, which ends the modal loop and lets messageDlg return its
        // result.
        answer(box);
    });
    timer->start();
}

// Matches the exact button text, including any '&' mnemonic marker.
void clickButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    // When no button matches, the failure is recorded and the box is rejected so the modal loop
    // still ends instead of hanging the test.
    ADD_FAILURE() << "no button " << text.toStdString();
    box->reject();
}

class MessageDialogTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        MessageDialog::setTestHook({});
        MessageDialog::resetTexts();
    }
};
} // namespace

TEST_F(MessageDialogTest, DefaultsAreTheSpanishTexts)
{
    // buildRequest only assembles the request and shows nothing; the expected texts follow the
    // order Yes, No, Ok, Cancel, Abort, Retry, Help.
    const MessageDialog::Request request = MessageDialog::buildRequest("x",
                                                                       DialogType::Confirmation,
                                                                       ButtonYes | ButtonNo | ButtonOk | ButtonCancel |
                                                                           ButtonAbort | ButtonRetry | ButtonHelp);
    EXPECT_EQ(request.caption, QString("Confirmar"));
    EXPECT_EQ(request.buttonTexts, QStringList({"Sí", "No", "Aceptar", "Cancelar", "Abortar", "Reintentar", "Ayuda"}));
    EXPECT_EQ(MessageDialog::buildRequest("x", DialogType::Warning, ButtonOk).caption, QString("Atención"));
    EXPECT_EQ(MessageDialog::buildRequest("x", DialogType::Error, ButtonOk).caption, QString("Error"));
    EXPECT_EQ(MessageDialog::buildRequest("x", DialogType::Information, ButtonOk).caption, QString("Información"));
}

TEST_F(MessageDialogTest, HookSeesInstalledTextsAndEmptyTextIsIgnored)
{
    MessageDialog::setText(DialogText::CaptionConfirm, "Confirm");
    MessageDialog::setText(DialogText::ButtonYes, "Yes");
    // The empty text is ignored, so ButtonNo keeps its default "No", as the last check confirms.
    MessageDialog::setText(DialogText::ButtonNo, "");
    MessageDialog::Request seen;
    // The hook replaces the dialog, and its return value becomes messageDlg's result.
    MessageDialog::setTestHook([&seen](const MessageDialog::Request& request) {
        seen = request;
        return int(mrNo);
    });

    EXPECT_EQ(MessageDialog::messageDlg("¿Seguro?", DialogType::Confirmation, ButtonYes | ButtonNo), mrNo);
    EXPECT_EQ(seen.caption, QString("Confirm"));
    EXPECT_EQ(seen.text, QString("¿Seguro?"));
    EXPECT_EQ(seen.type, DialogType::Confirmation);
    EXPECT_EQ(seen.buttons, ButtonYes | ButtonNo);
    EXPECT_EQ(seen.buttonTexts, QStringList({"Yes", "No"}));
    EXPECT_EQ(MessageDialog::text(DialogText::ButtonNo), QString("No"));
}

TEST_F(MessageDialogTest, ShowMessageHasApplicationCaptionAndOkButton)
{
    // showMessage takes its caption from the application display name and uses the Custom type.
    QApplication::setApplicationDisplayName("Corvane");
    MessageDialog::setText(DialogText::ButtonOk, "OK");
    MessageDialog::Request seen;
    MessageDialog::setTestHook([&seen](const MessageDialog::Request& request) {
        seen = request;
        return int(mrOk);
    });
    MessageDialog::showMessage("Hola");
    EXPECT_EQ(seen.caption, QString("Corvane"));
    EXPECT_EQ(seen.type, DialogType::Custom);
    EXPECT_EQ(seen.buttonTexts, QStringList({"OK"}));
}

TEST_F(MessageDialogTest, RealDialogShowsInstalledTextsAndReturnsThePressedButton)
{
    MessageDialog::setText(DialogText::CaptionConfirm, "Confirm");
    MessageDialog::setText(DialogText::ButtonYes, "&Yes");
    MessageDialog::setText(DialogText::ButtonNo, "&No");
    MessageDialog::setText(DialogText::ButtonCancel, "Cancel");
    SeenDialog seen;
    answerNextDialog(seen, [](QMessageBox* box) { clickButton(box, "&No"); });

    // The markup in this text must reach the box as plain text, so the tags are shown literally.
    const int result = MessageDialog::messageDlg("¿Desea activar el envío de la campaña <b>Abril</b>?",
                                                 DialogType::Confirmation,
                                                 ButtonYes | ButtonNo | ButtonCancel);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(seen.caption, QString("Confirm"));
    EXPECT_EQ(seen.text, QString("¿Desea activar el envío de la campaña <b>Abril</b>?"));
    EXPECT_EQ(seen.format, Qt::PlainText);
    // The texts are sorted so that only which buttons appear is checked, not their order.
    seen.buttonTexts.sort();
    EXPECT_EQ(seen.buttonTexts, QStringList({"&No", "&Yes", "Cancel"}));
}

// Escape answers like the Cancel button, else like No, else like OK.
struct EscapeCase
{
    // A bitmask of Button flags, with the mr result that Escape must produce for it.
    int buttons;
    int expected;
};

class MessageDialogEscapeTest : public MessageDialogTest, public ::testing::WithParamInterface<EscapeCase>
{
};

TEST_P(MessageDialogEscapeTest, EscapeGivesTheCancellingButton)
{
    SeenDialog seen;
    answerNextDialog(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    const int result = MessageDialog::messageDlg("texto", DialogType::Warning, GetParam().buttons);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, QString("Atención"));
    EXPECT_EQ(result, GetParam().expected);
}

// Each test name is built from the numeric bitmask, so every case gets a distinct, valid name.
INSTANTIATE_TEST_SUITE_P(Buttons,
                         MessageDialogEscapeTest,
                         ::testing::Values(EscapeCase{ButtonYes | ButtonNo | ButtonCancel, mrCancel},
                                           EscapeCase{ButtonYes | ButtonNo, mrNo},
                                           EscapeCase{ButtonOk, mrOk},
                                           EscapeCase{ButtonOk | ButtonCancel, mrCancel}),
                         [](const auto& info) { return "buttons" + std::to_string(info.param.buttons); });

TEST_F(MessageDialogTest, ButtonsWithoutInstalledTextKeepQtTexts)
{
    MessageDialog::setText(DialogText::ButtonAbort, "Abort");
    SeenDialog seen;
    answerNextDialog(seen, [](QMessageBox* box) { clickButton(box, "Abort"); });
    const int result = MessageDialog::messageDlg("texto", DialogType::Error, ButtonAbort | ButtonRetry | ButtonIgnore);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, mrAbort);
    // Retry keeps its default Spanish text and Ignore has none installed, yet all three buttons
    // must show a non-empty label.
    EXPECT_TRUE(seen.buttonTexts.contains("Reintentar"));
    EXPECT_FALSE(seen.buttonTexts.contains(""));
    EXPECT_EQ(seen.buttonTexts.size(), 3);
}
