#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

enum class DialogType
{
    Warning,
    Error,
    Information,
    Confirmation,
    Custom
};

// Button set of a message dialog; combine with |.
enum DialogButton
{
    ButtonYes = 0x1,
    ButtonNo = 0x2,
    ButtonOk = 0x4,
    ButtonCancel = 0x8,
    ButtonAbort = 0x10,
    ButtonRetry = 0x20,
    ButtonIgnore = 0x40,
    ButtonAll = 0x80,
    ButtonNoToAll = 0x100,
    ButtonYesToAll = 0x200,
    ButtonHelp = 0x400,
    ButtonClose = 0x800
};

// Results of a modal dialog, numbered as the rest of the program expects them (mrOk 1, mrYes 6, ...).
enum ModalResult
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// The texts the program installs for captions and buttons (translated when the language changes).
enum class DialogText
{
    CaptionWarning,
    CaptionError,
    CaptionInformation,
    CaptionConfirm,
    ButtonCancel,
    ButtonHelp,
    ButtonRetry,
    ButtonAbort,
    ButtonOk,
    ButtonYes,
    ButtonNo
};

// Every message box of the program goes through here, so captions and buttons show the installed
// texts. Main thread only.
class MessageDialog
{
public:
    struct Request
    {
        QString caption;
        QString text;
        DialogType type = DialogType::Information;
        int buttons = 0;
        // One text per button, in the order of the DialogButton values.
        QStringList buttonTexts;
    };

    // Shows a modal dialog and returns the ModalResult of the button pressed.
    static int messageDlg(const QString& text, DialogType type, int buttons, QWidget* parent = nullptr);
    // Plain message: the application's name as caption and one OK button.
    static void showMessage(const QString& text, QWidget* parent = nullptr);

    // Installs one text; an empty text is ignored and the previous one stays.
    static void setText(DialogText which, const QString& text);
    static QString text(DialogText which);
    // Puts the built-in Spanish texts back.
    static void resetTexts();

    // For tests: while a hook is set no dialog is shown; the hook answers with a ModalResult.
    static void setTestHook(std::function<int(const Request&)> hook);

    // Caption and button texts as the dialog would show them.
    static Request buildRequest(const QString& text, DialogType type, int buttons);
};
