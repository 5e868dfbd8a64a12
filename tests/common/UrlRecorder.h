#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's handler of a URL scheme (QDesktopServices::setUrlHandler with the
// slot "open"): records what the program asks to open instead of opening it.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url)
    {
        opened << url;
    }
};
