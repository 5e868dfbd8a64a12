#pragma once

#include "platform/secrets/SecretStore.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// Sets an environment variable (or unsets it when value is empty) for the life of the object.
class EnvOverride
{
public:
    EnvOverride(const char* name, const QByteArray& value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Each test gets its own configuration folder (XDG_CONFIG_HOME) and a fixed backend.
class SecretStoreFixture : public ::testing::Test
{
protected:
    explicit SecretStoreFixture(SecretStore::Backend backend = SecretStore::Backend::File);
    ~SecretStoreFixture() override;

    QString configDir() const;
    QString keyPath() const;
    QString storePath() const;
    QByteArray storeBytes() const;

    QTemporaryDir m_temp;
    EnvOverride m_config;
};
