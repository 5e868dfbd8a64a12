#pragma once

#include "audience/classifier/BounceTables.h"
#include "audience/classifier/BounceType.h"

#include <QByteArray>
#include <optional>

class MimePart;
class ReceivedEmail;

// The bounce classification engine: one instance examines one message. Decides the bounce type
// (0 to 15) and the bounced address by an ordered chain of checks over the message's subject,
// senders, header fields and the text gathered from its first parts. Plain logic: no I/O.
class BounceCheck
{
public:
    explicit BounceCheck(const ReceivedEmail& email);

    // Returns the type; hands out the bounced address (an address or empty) and the text the
    // checks searched.
    BounceType checkEmailInner(QByteArray& address, QByteArray& data);

private:
    void loadEmailInfo();
    void loadBounceData();
    bool isMultipartReport() const;
    void setBounceData(QByteArray data);

    BounceType checkEmail();
    BounceType checkAVGMAIL();
    BounceType checkSpecialCases1();
    BounceType checkMultipartReport();
    QByteArray getFeedbackType() const;
    void GetReportInfo(QByteArray& disposition, QByteArray& action, QByteArray& statusText);
    BounceType checkSpecialSubjects();
    BounceType checkSubjectList();
    BounceType checkFromAddrList();
    BounceType checkSpecialCases2();
    BounceType checkSpecialCases3();
    BounceType checkEmailBody();
    BounceType runEmailBody();
    bool checkForAutoReply() const;
    BounceType checkRuleTable() const;
    void cleanBounceAddress(BounceType type);
    // The report's status field says 4.x.x, a transient failure.
    bool hasTransientStatus() const;
    // The sending server gave up after retrying, and nothing says the failure is permanent (5.x.x).
    bool gaveUpRetrying() const;
    // The candidate as a bare address; empty when it is none, or when it is the message's own
    // sender and the type is a hard bounce.
    QByteArray usableAddress(QByteArrayView candidate, BounceType type) const;

    QByteArray parseAddressAt(qsizetype pos) const;
    const char* dataFinds(PhraseTable table) const;
    const char* subjectFinds(PhraseTable table) const;

    const ReceivedEmail& m_email;
    const MimePart& m_root;

    QByteArray subject;
    QByteArray xSubject;
    QByteArray fromAddr;
    QByteArray fromName;
    bool multipartReport = false;
    QByteArray sbBounceData;
    QByteArray sbBounceAddress;

    // Folded copies for the case-ignoring table searches.
    QByteArray m_dataFolded;
    QByteArray m_subjectFolded;
    // The body check depends only on the message and the data; it is run once per data text.
    struct BodyResult
    {
        BounceType type;
        QByteArray address;
    };
    std::optional<BodyResult> m_bodyResult;
};
