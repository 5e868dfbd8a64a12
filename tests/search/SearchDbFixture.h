#pragma once

#include "platform/db/Connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh copy of the program's empty database, opened through the program's connection.
class SearchDbFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir m_dir;
    QString m_path;
    Connection m_db;
};
