#pragma once

#include "framework/SearchField.h"

#include <QString>
#include <QVariantList>
#include <functional>

// The list window's query as the search dialog uses it: its fields, and how to run a new
// statement on it. The list window owns the query; the dialog only hands it statements.
struct SearchDataSet
{
    // The query's fields, in field order.
    QList<SearchField> fields;
    // Puts the statement (with '?' placeholders and their values) into the query and opens it;
    // an empty statement leaves the query closed and without rows. Returns whether the query
    // has at least one row. Database errors are thrown (DbError).
    std::function<bool(const QString& sql, const QVariantList& params)> open;
};
