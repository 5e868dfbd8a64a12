#include "app/TFormSplash.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(Splash, ShowsTheLogoWithItsTransparencyAndNoFrame)
{
    TFormSplash splash;
    ASSERT_FALSE(splash.logo().isNull());
    EXPECT_TRUE(splash.logo().hasAlphaChannel());
    EXPECT_EQ(splash.size(), splash.logo().size());
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    splash.show();
    const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage logo = splash.logo().convertToFormat(QImage::Format_ARGB32);
    // A transparent corner stays transparent; the middle shows the logo's own pixel.
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    const QPoint middle(logo.width() / 2, logo.height() / 2);
    EXPECT_EQ(shown.pixel(middle), logo.pixel(middle));
}
