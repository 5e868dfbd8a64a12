#pragma once

// GMime writing for outgoing messages (GMime and GLib headers: include after Qt's, with
// QT_NO_KEYWORDS).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <gmime/gmime.h>
#include <memory>

struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p) {
            g_object_unref(p);
        }
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// CRLF line ends, as a message is sent.
GMimeFormatOptions* dosFormat();
// The object as a message carries it.
QByteArray written(GMimeObject* object);

// A new part of that content type ("text/..." makes a text part) holding the data.
GMimePart* newPartWithData(const QByteArray& type, const QByteArray& data, GMimeContentEncoding encoding);
// A new text part (quoted-printable, charset named) holding the text.
GMimeObject* newTextPart(const char* subtype, const QString& text, const QString& charset);

// Writes text parts as written(newTextPart(...)) does, without making GMime objects for each:
// their header block, the same for every text of a subtype and charset, is written by GMime once;
// the body is encoded as GMime's quoted-printable encoder does (QuotedPrintable). GObjects are
// made and freed under process-wide locks, which sending threads would otherwise take turns on
// for every message.
// Read only once made.
class TextPartWriter
{
public:
    explicit TextPartWriter(const QString& charset);
    QByteArray write(const char* subtype, const QString& text) const;

private:
    QString m_charset;
    // By subtype and charset name: "html/utf-8".
    QHash<QByteArray, QByteArray> m_heads;
};
