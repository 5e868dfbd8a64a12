#include "platform/mail/MimeWriting.h"

#include "platform/mail/MailGlobal.h"
#include "platform/mail/QuotedPrintable.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>

namespace
{
QString longHtml()
{
    QString html;
    for (int i = 0; i < 150; ++i) {
        html += QStringLiteral("<p style=\"margin:0\">Línea %1: precio 10 € = oferta; ñandú, ✓ y 😀</p>\n").arg(i);
    }
    return html;
}
} // namespace

// Every text part the sending threads write must be the bytes GMime would write for it: the
// same header block, the same quoted-printable lines (soft breaks, trailing blanks, "=", dots,
// non-ASCII), CRLF line ends, and the same UTF-8 fallback when the charset cannot hold the text.
TEST(TextPartWriterTest, WritesWhatGMimeWrites)
{
    mailGlobalInit();
    const QString texts[] = {
        QString(),
        QStringLiteral("x"),
        QStringLiteral("Hola\n"),
        QStringLiteral("sin salto final"),
        QString(200, QLatin1Char('a')) + QStringLiteral("\n") + QString(76, QLatin1Char('b')) + QStringLiteral("\n"),
        QString(75, QLatin1Char('c')) + QStringLiteral("é\n") + QString(73, QLatin1Char('d')) + QStringLiteral("=\n"),
        QStringLiteral("blancos al final  \ntab\t\n \n"),
        QStringLiteral("From aquí\n.punto\n..dos\n.\n"),
        QStringLiteral("a=b ==c =\n=3D\n"),
        QStringLiteral("líneas\r\nde Windows\r\ny un\rretorno solo\r"),
        QStringLiteral("áéíóú ñ Ñ ü ç"),
        QStringLiteral("euro € y ✓ 😀\n"),
        QStringLiteral("\n\n\n"),
        longHtml(),
    };
    for (const QString& charset : {QStringLiteral("utf-8"),
                                   QStringLiteral("iso-8859-1"),
                                   QStringLiteral("windows-1252"),
                                   QStringLiteral("ISO-8859-15"),
                                   QString()}) {
        const TextPartWriter writer(charset);
        for (const char* subtype : {"plain", "html"}) {
            for (const QString& text : texts) {
                GPtr<GMimeObject> part(newTextPart(subtype, text, charset));
                EXPECT_EQ(writer.write(subtype, text), written(part.get()))
                    << "charset \"" << qPrintable(charset) << "\", text/" << subtype << ": "
                    << qPrintable(text.left(60));
            }
        }
    }
}

namespace
{
QByteArray gmimeQuotedPrintable(const QByteArray& bytes)
{
    GMimeEncoding encoder;
    g_mime_encoding_init_encode(&encoder, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    QByteArray out(qsizetype(g_mime_encoding_outlen(&encoder, size_t(bytes.size()))), Qt::Uninitialized);
    out.truncate(qsizetype(g_mime_encoding_flush(&encoder, bytes.constData(), size_t(bytes.size()), out.data())));
    // Every LF GMime writes ends a line (a CR of the text comes out as =0D).
    return out.replace("\n", "\r\n");
}

QByteArray ours(const QByteArray& bytes)
{
    QByteArray out("head:");
    appendQuotedPrintable(out, bytes.constData(), bytes.size());
    return out.mid(5);
}
} // namespace

// The bytes a message carries must not depend on which encoder wrote them: every byte value at
// the start, the middle and the end of a line and next to its limits (75 plain characters, 73
// before an encoded one), blanks and CRs before line ends and at the end, and random texts of
// plain, blank, "=", CR, LF, control and non-ASCII bytes.
TEST(QuotedPrintableTest, EncodesAsGMimeDoesWithCrlfLineEnds)
{
    mailGlobalInit();
    QList<QByteArray> cases;
    for (int c = 0; c < 256; ++c) {
        const QByteArray one(1, char(c));
        for (int before : {0, 1, 71, 72, 73, 74, 75, 76, 150}) {
            const QByteArray prefix(before, 'a');
            for (const QByteArray& after : {QByteArray(),
                                            QByteArray("\n"),
                                            QByteArray(" "),
                                            QByteArray("b"),
                                            QByteArray("\r\n"),
                                            QByteArray("\t\n"),
                                            QByteArray("=")}) {
                cases.append(prefix + one + after);
            }
        }
    }
    std::mt19937 random(20261213);
    const QByteArray alphabet =
        QByteArray("aaaaaaaaaaaaaaabcdefghijklmnopqrstuvwxyz.,;:<>/\"\"       \t\t===\n\n\n\r\x01\x7f") +
        QByteArray("\xc3\xa9\xc3\xb1\xe2\x82\xac\xff\x80");
    for (int i = 0; i < 4000; ++i) {
        const int length = int(random() % 400);
        QByteArray text;
        for (int j = 0; j < length; ++j) {
            text += alphabet.at(qsizetype(random() % quint32(alphabet.size())));
        }
        cases.append(text);
    }
    cases.append(QByteArray());
    int mismatches = 0;
    for (const QByteArray& text : std::as_const(cases)) {
        const QByteArray expected = gmimeQuotedPrintable(text);
        const QByteArray got = ours(text);
        if (got != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "text " << text.toPercentEncoding().constData()
                          << "\nGMime: " << expected.toPercentEncoding().constData()
                          << "\nours:  " << got.toPercentEncoding().constData();
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases.size() << " texts";
}
