// corvane-makesplash LOGO.png OUT
// Writes the splash window's logo as the window draws it: a header of two native 32-bit numbers
// (width, height), then the rows of premultiplied ARGB32 pixels, with no padding. The program
// keeps it uncompressed in its resources and shows it without decoding anything. The output is
// written to OUT.tmp and renamed, so a failed run never leaves a half-built file.
#include <QFile>
#include <QImage>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane-makesplash LOGO.png OUT\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QImage logo = QImage(source, "png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (logo.isNull()) {
        std::fprintf(stderr, "corvane-makesplash: %s is not a readable PNG file\n", argv[1]);
        return 1;
    }
    QFile out(target + QStringLiteral(".tmp"));
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(logo.width()),
                                     static_cast<std::uint32_t>(logo.height())};
    bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   out.write(reinterpret_cast<const char*>(header), sizeof header) == sizeof header;
    const qint64 rowBytes = qint64(logo.width()) * 4;
    for (int y = 0; written && y < logo.height(); ++y) {
        written = out.write(reinterpret_cast<const char*>(logo.constScanLine(y)), rowBytes) == rowBytes;
    }
    written = written && out.flush();
    out.close();
    QFile::remove(target);
    if (!written || !out.rename(target)) {
        std::fprintf(stderr, "corvane-makesplash: %s cannot be written\n", argv[2]);
        out.remove();
        return 1;
    }
    return 0;
}
