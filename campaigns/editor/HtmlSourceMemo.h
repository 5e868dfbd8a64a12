#pragma once

#include <QPlainTextEdit>

class QLabel;

// The editor's memo for plain text and HTML source: a plain-text editor with line numbers in a
// gutter at its left and a footer under the text that shows where the caret is ("Línea 3 de 40,
// columna 12"). Main thread only.
class HtmlSourceMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit HtmlSourceMemo(QWidget* parent = nullptr);

    int gutterWidth() const;
    QWidget* gutter() const
    {
        return m_gutter;
    }
    QLabel* footer() const
    {
        return m_footer;
    }
    // Paints the line numbers of the visible lines; the gutter widget calls it.
    void paintGutter(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateMargins();
    void updateGutter(const QRect& rect, int dy);
    void updateFooter();

    QWidget* m_gutter;
    QLabel* m_footer;
};
