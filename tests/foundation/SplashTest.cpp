#include "app/TFormSplash.h"

#include <QImage>
#include <QResource>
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

// The logo is shown from the raw pixels the build wrote into the program, with no decoded copy,
// and they are the PNG's own; the window shows every one of them.
TEST(Splash, ShowsThePngsPixelsFromTheProgramWithoutACopy)
{
    TFormSplash splash;
    const QResource raw(QStringLiteral(":/corvane/splash.argb"));
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(splash.logo().constBits(), raw.data() + 2 * sizeof(quint32));
    const QImage png(QStringLiteral(":/corvane/logo.png"), "png");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(splash.logo(), png.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    splash.show();
    EXPECT_EQ(splash.grab().toImage().convertToFormat(QImage::Format_ARGB32),
              splash.logo().convertToFormat(QImage::Format_ARGB32));
}
