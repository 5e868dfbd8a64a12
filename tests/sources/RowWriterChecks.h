#pragma once

#include "platform/sources/SourceError.h"
#include "platform/sources/SourceRowWriter.h"

#include <QVariantList>
#include <functional>
#include <gtest/gtest.h>

// Writing rows back through one driver: the table `socios` holds (Id key given by the database,
// Email, Nombre, Alta with a default of 2024-01-01) rows 1 ana@, 2 bo@, 3 chen@. `table` reads the
// table back ordered by Id as "Id|Email|Nombre|Alta" lines; `keyFromDatabase` says whether the
// driver tells the key it gave to a new row.
namespace rowwriterchecks
{
inline const QList<FieldDef> Fields{{QStringLiteral("Id"), QMetaType::Int, 0},
                                    {QStringLiteral("Email"), QMetaType::QString, 0},
                                    {QStringLiteral("Nombre"), QMetaType::QString, 0},
                                    {QStringLiteral("Alta"), QMetaType::QDate, 0}};

inline void insertChangeAndDelete(const RowTarget& source,
                                  const QString& socios,
                                  const std::function<QStringList()>& table,
                                  bool keyFromDatabase)
{
    QString readOnly;
    const std::optional<RowTarget> target = SourceRowWriter::inspect(
        source, QStringLiteral("SELECT * FROM %1 WHERE Email LIKE '%@example.org' ORDER BY Nombre").arg(socios), Fields,
        &readOnly);
    ASSERT_TRUE(target.has_value()) << readOnly.toStdString();
    EXPECT_EQ(target->keyFields, QStringList{QStringLiteral("Id")});

    // A new row: the empty columns take the table's defaults, the key is the database's.
    const QVariantList stored =
        SourceRowWriter::insertRow(*target, {QVariant(), QStringLiteral("dee@example.org"), QStringLiteral("Dee"), {}});
    if (keyFromDatabase) {
        ASSERT_EQ(stored.size(), 4);
        EXPECT_EQ(stored.at(0).toInt(), 4);
        EXPECT_EQ(stored.at(3).toDate(), QDate(2024, 1, 1));
    } else {
        EXPECT_TRUE(stored.isEmpty()); // found again only by reading the list anew
    }
    // A changed row: only what changed is written, found by its key.
    const QVariantList bo{2, QStringLiteral("bo@example.org"), QStringLiteral("Bo"), QDate(2016, 1, 15)};
    QVariantList changed = bo;
    changed[2] = QStringLiteral("Bo Ståhl");
    EXPECT_EQ(SourceRowWriter::updateRow(*target, bo, changed).value(2).toString(), QStringLiteral("Bo Ståhl"));
    // A key typed by hand on a new row.
    SourceRowWriter::insertRow(*target, {7, QStringLiteral("eve@example.org"), QVariant(), QDate(2020, 2, 29)});
    SourceRowWriter::deleteRow(*target, {3, QStringLiteral("chen@example.org"), QVariant(), QVariant()});
    EXPECT_EQ(table(),
              (QStringList{"1|ana@example.org|Ana|2015-03-01",
                           "2|bo@example.org|Bo Ståhl|2016-01-15",
                           "4|dee@example.org|Dee|2024-01-01",
                           "7|eve@example.org||2020-02-29"}));

    // A row deleted meanwhile: the change is refused and said so.
    QVariantList chen{3, QStringLiteral("chen@example.org"), QVariant(), QVariant()};
    QVariantList renamed = chen;
    renamed[2] = QStringLiteral("Chen");
    try {
        SourceRowWriter::updateRow(*target, chen, renamed);
        ADD_FAILURE() << "a change of a deleted row was taken";
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ya no está en la tabla"))) << e.message().toStdString();
    }
    // A value the table refuses (Email may not be empty) is the database's error.
    QVariantList ana{1, QStringLiteral("ana@example.org"), QStringLiteral("Ana"), QDate(2015, 3, 1)};
    QVariantList noEmail = ana;
    noEmail[1] = QVariant();
    EXPECT_THROW(SourceRowWriter::updateRow(*target, ana, noEmail), SourceError);
    EXPECT_EQ(table().value(0), QStringLiteral("1|ana@example.org|Ana|2015-03-01"));
}

// SELECTs whose rows cannot be written back, each with its reason.
inline void refusals(const RowTarget& source, const QString& socios, const QString& sinclave)
{
    const struct
    {
        QString select;
        QList<FieldDef> fields;
        QString reason;
    } cases[] = {
        {QStringLiteral("SELECT * FROM %1").arg(sinclave),
         {{QStringLiteral("Email"), QMetaType::QString, 0}},
         QStringLiteral("no tiene clave principal")},
        {QStringLiteral("SELECT Email FROM %1").arg(socios), {Fields.at(1)}, QStringLiteral("no lee la columna clave Id")},
        {QStringLiteral("SELECT s.* FROM %1 s JOIN %2 k ON k.Email = s.Email").arg(socios, sinclave),
         Fields,
         QStringLiteral("varias tablas")},
        {QStringLiteral("SELECT * FROM nohay"), Fields, QStringLiteral("no se encuentra la tabla nohay")},
    };
    for (const auto& c : cases) {
        QString readOnly;
        EXPECT_FALSE(SourceRowWriter::inspect(source, c.select, c.fields, &readOnly)) << c.select.toStdString();
        EXPECT_TRUE(readOnly.contains(c.reason)) << c.select.toStdString() << ": " << readOnly.toStdString();
    }
}
} // namespace rowwriterchecks
