#include <QString>
#include <gtest/gtest.h>

#include "platform/mail/MailGlobal.h"
#include "platform/mail/MimeWriting.h"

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
    for (const QString charset : {QStringLiteral("utf-8"),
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
