#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

// What the preview's page may load, as a mail reader would: no local file but the page itself
// and the campaign's own local images (named by the campaign's text, never by a merged value).
// Pages from the web stay allowed. Safe to call from any thread.
class PreviewRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit PreviewRequestFilter(QObject* parent = nullptr);

    void setPage(const QString& path);
    // The local images of the campaign's own text (before merging).
    void setCampaignText(const QString& html);
    bool allows(const QUrl& url) const;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    mutable QMutex m_mutex;
    QString m_page;
    QSet<QString> m_images;
};
