/*
 * Feeds SQL texts to SelectShape::of and checks the table, the column list or the refusal that
 * come back, through two parameterised suites. In Editable every case must yield a table and its
 * columns with no refusal. In Refused every case must yield an empty table and a refusal
 * containing a fragment of the reason. The lambda passed to each instantiation names every
 * generated test after its case's name field, so a failure names the SQL that broke.
 */
#include "platform/sources/SelectShape.h"

#include <gtest/gtest.h>

namespace
{
struct ShapeCase
{
    const char* name;
    const char* sql;
    const char* table;   // empty: refused
    const char* columns; // comma-separated; empty for *
    // Matched as a substring, so a case names only a stable part of the reason; an empty value
    // instead requires the refusal to be empty.
    const char* refusal; // part of the reason
};

class SelectShapeTest : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(SelectShapeTest, TableColumnsOrTheReason)
{
    const ShapeCase& c = GetParam();
    const SelectShape shape = SelectShape::of(QString::fromUtf8(c.sql));
    EXPECT_EQ(shape.table.toStdString(), c.table);
    // Columns are joined with commas before comparing, so a SELECT * shape must give an empty
    // list, and qualified or quoted names must come back bare: c.Id, "Dirección postal", [Email]
    // is expected as Id,Dirección postal,Email.
    EXPECT_EQ(shape.columns.join(QLatin1Char(',')).toStdString(), c.columns);
    // Tests the first character: an empty C string means no refusal is expected.
    if (*c.refusal) {
        EXPECT_TRUE(shape.refusal.contains(QString::fromUtf8(c.refusal))) << shape.refusal.toStdString();
    } else {
        EXPECT_TRUE(shape.refusal.isEmpty()) << shape.refusal.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Editable,
    SelectShapeTest,
    ::testing::Values(
        ShapeCase{"star", "SELECT * FROM [CUSTOM_CLIENTES]", "CUSTOM_CLIENTES", "", ""},
        ShapeCase{"whereAndOrder",
                  "select * from `clientes` where Saldo > 0 and Nombre <> 'a, b' order by Nombre",
                  "clientes",
                  "",
                  ""},
        ShapeCase{"columnsQuotedAndQualified",
                  "SELECT c.Id, \"Dirección postal\", [Email] FROM dbo.Clientes AS c WHERE c.Id IN (SELECT 1)",
                  "dbo.Clientes",
                  "Id,Dirección postal,Email",
                  ""},
        ShapeCase{"topAndAlias", "SELECT TOP 10 * FROM Clientes x ORDER BY Id;", "Clientes", "", ""},
        ShapeCase{"comments", "SELECT * -- todas\nFROM /* la tabla */ Clientes", "Clientes", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Refused,
    SelectShapeTest,
    ::testing::Values(
        ShapeCase{"join", "SELECT * FROM a JOIN b ON a.Id = b.Id", "", "", "varias tablas"},
        ShapeCase{"twoTables", "SELECT * FROM a, b", "", "", "varias tablas"},
        ShapeCase{"union", "SELECT * FROM a UNION SELECT * FROM b", "", "", "varias tablas"},
        ShapeCase{"subqueryInFrom", "SELECT * FROM (SELECT * FROM a) t", "", "", "directamente de una tabla"},
        ShapeCase{"groupBy", "SELECT Email FROM a GROUP BY Email", "", "", "agrupa"},
        ShapeCase{"distinct", "SELECT DISTINCT Email FROM a", "", "", "agrupa"},
        ShapeCase{"computed", "SELECT UCASE(Email) FROM a", "", "", "calcula o renombra"},
        ShapeCase{"renamed", "SELECT Email AS Correo FROM a", "", "", "calcula o renombra"},
        ShapeCase{"notASelect", "UPDATE a SET x = 1", "", "", "SELECT"},
        ShapeCase{"openQuote", "SELECT * FROM [a", "", "", "SELECT"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
