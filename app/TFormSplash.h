#pragma once

#include <QImage>
#include <QWidget>

// The start-up window: the logo alone, with per-pixel transparency and no frame, centred and
// on top, from just after the application starts until the main window is about to show.
class TFormSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* owner = nullptr);

    const QImage& logo() const
    {
        return m_logo;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_logo;
};
