#include "platform/db/DbError.h"
#include "platform/db/RecordSet.h"

#include <gtest/gtest.h>

namespace
{
RecordSet threeRows()
{
    return RecordSet({{QStringLiteral("ID"), QMetaType::Int, 0}, {QStringLiteral("Email"), QMetaType::QString, 0}},
                     {{1, QStringLiteral("a@x.org")}, {2, QStringLiteral("b@x.org")}, {3, QStringLiteral("c@x.org")}});
}
} // namespace

TEST(RecordSetNavigation, WalksForwardToEofAndStaysOnLastRow)
{
    RecordSet rs = threeRows();
    QStringList seen;
    for (rs.first(); !rs.eof(); rs.next()) {
        seen << rs.text(QStringLiteral("email"));
    }
    EXPECT_EQ(seen, (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(rs.recNo(), 3);
    rs.prior(); // from past the end back onto the last row
    EXPECT_EQ(rs.recNo(), 3);
    EXPECT_FALSE(rs.eof());
    rs.prior();
    EXPECT_EQ(rs.recNo(), 2);
}

TEST(RecordSetNavigation, PositionsByRecordNumber)
{
    RecordSet rs = threeRows();
    rs.setRecNo(2);
    EXPECT_EQ(rs.value(QStringLiteral("ID")).toInt(), 2);
    rs.setRecNo(4);
    EXPECT_TRUE(rs.eof());
    rs.setRecNo(0);
    EXPECT_EQ(rs.recNo(), 1);
}

TEST(RecordSetNavigation, EmptySetIsAtEofAndUnknownFieldThrows)
{
    RecordSet empty({{QStringLiteral("ID"), QMetaType::Int, 0}}, {});
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.bof());
    EXPECT_EQ(empty.recNo(), 0);
    EXPECT_TRUE(empty.value(QStringLiteral("ID")).isNull());
    EXPECT_THROW(empty.value(QStringLiteral("Nope")), DbError);
}
