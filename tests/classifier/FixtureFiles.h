#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace classifierfixtures
{
QString folder();
QByteArray read(const QString& name);
// Every .eml file of the folder, sorted by name.
std::vector<QByteArray> readAll();
} // namespace classifierfixtures
