#pragma once

#include "campaigns/CampaignMessage.h"

#include <QString>

class RecordSet;

// The editor's "Enviar email de prueba": one copy of the campaign, merged with the preview's
// current recipient, sent to the typed address through the campaign's account. The editor runs
// its save first, then send() with the saved values on a task of its own and shows the outcome
// in a message box. send() may run on any thread; it waits for the SMTP exchange (bounded by the
// mail layer's time-outs).
class TestMessage
{
public:
    struct Input
    {
        QString accountId;                   // the campaign's ID_ACCOUNTS as text; empty: no account
        CampaignMessage::Campaign campaign;  // Subject, Message, MessageTxt, IsPlainText, Priority,
                                             // ConfirmReading, Attachment
        QString address;                     // cxBarEditItemEmail
        const RecordSet* accounts = nullptr; // the account list (SELECT * FROM ACCOUNTS); its
                                             // current row is not moved
        const RecordSet* preview = nullptr;  // the preview's record set; null before the first
                                             // opening: the message goes out with its tokens
    };
    struct Outcome
    {
        bool sent = false;
        QString message; // what the box shows
    };

    // Builds and sends; never throws. The message never holds a password.
    static Outcome send(const Input& input);
};
