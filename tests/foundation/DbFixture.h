#pragma once

#include "platform/db/Connection.h"
#include "tests/common/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh copy of the built empty database in a temporary folder, and a connection to it.
class DbFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("DB.sqlite"));
        ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), m_path)) << qPrintable(testpaths::emptyDatabase());
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        m_db.open(connectionString());
    }

    QString connectionString() const
    {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False")
            .arg(m_path);
    }

    QTemporaryDir m_dir;
    QString m_path;
    Connection m_db;
};
