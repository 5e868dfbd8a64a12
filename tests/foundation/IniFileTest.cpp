#include "app/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
struct EncodingCase
{
    const char* name;
    QByteArray bytes;
};

class IniEncoding : public ::testing::TestWithParam<EncodingCase>
{
};

QByteArray utf16le(const QString& s)
{
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return out;
}

const QString kContent = QStringLiteral("[Server]\r\nIdiom=Español\r\n[Directory]\r\npath=C:/Dátos\r\n");
} // namespace

TEST_P(IniEncoding, ReadsNonAsciiValuesWhateverTheMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().bytes);
    f.close();
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.readString(QStringLiteral("server"), QStringLiteral("IDIOM")), QStringLiteral("Español"));
    EXPECT_EQ(ini.readString(QStringLiteral("Directory"), QStringLiteral("Path")), QStringLiteral("C:/Dátos"));
}

INSTANTIATE_TEST_SUITE_P(Marks,
                         IniEncoding,
                         ::testing::Values(EncodingCase{"utf8bom", "\xEF\xBB\xBF" + kContent.toUtf8()},
                                           EncodingCase{"utf8", kContent.toUtf8()},
                                           EncodingCase{"utf16le", utf16le(kContent)},
                                           EncodingCase{"latin1", kContent.toLatin1()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, MissingKeyGivesDefaultAndWriteBackIsUtf8WithMark)
{
    IniFile ini;
    ini.setLines(QStringLiteral("[Directory]\nPath=\n[Server]\nConnectionString=a=b;c=d;\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("Server"), QStringLiteral("Idiom"), QStringLiteral("Español")),
              QStringLiteral("Español"));
    EXPECT_EQ(ini.readString(QStringLiteral("Server"), QStringLiteral("ConnectionString")), QStringLiteral("a=b;c=d;"));
    ini.writeString(QStringLiteral("Directory"), QStringLiteral("Path"), QStringLiteral("/home/ñu"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg.ini"));
    ASSERT_TRUE(ini.saveUtf8(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("Path=/home/\xC3\xB1u"));
    EXPECT_TRUE(bytes.contains("ConnectionString=a=b;c=d;"));
}

TEST(IniFile, SaveIntoUnwritableFolderFailsAndLeavesNothing)
{
    IniFile ini;
    ini.writeString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    QString error;
    EXPECT_FALSE(ini.saveUtf8(QStringLiteral("/nonexistent-folder/cfg.ini"), &error));
    EXPECT_FALSE(error.isEmpty());
}
