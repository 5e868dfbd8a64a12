/*
 * Gives each test its own writable copy of the program's empty database in a temporary folder,
 * opened through Connection before the test and closed after it.
 */
#include "tests/search/SearchDbFixture.h"

#include "tests/common/TestPaths.h"

#include <QFile>

void SearchDbFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("DB.sqlite"));
    ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), m_path)) << testpaths::emptyDatabase().toStdString();
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    m_db.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(m_path));
}

void SearchDbFixture::TearDown()
{
    m_db.close();
}
