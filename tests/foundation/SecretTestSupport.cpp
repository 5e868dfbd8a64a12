/*
 * Helpers shared by the secret tests. EnvOverride sets an environment variable and restores it
 * when destroyed. SecretStoreFixture points XDG_CONFIG_HOME at a temporary folder and derives the
 * key and store paths from it.
 */
#include "SecretTestSupport.h"

#include <QFile>

EnvOverride::EnvOverride(const char* name, const QByteArray& value)
    : m_name(name)
{
    // The old value is kept only if the variable was set, even if it was set to empty, so the
    // destructor can tell unset apart from empty.
    if (qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
    }
    if (value.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

EnvOverride::~EnvOverride()
{
    if (m_old) {
        qputenv(m_name, *m_old);
    } else {
        qunsetenv(m_name);
    }
}

SecretStoreFixture::SecretStoreFixture(SecretStore::Backend backend)
    : m_config("XDG_CONFIG_HOME", QFile::encodeName(m_temp.path() + QStringLiteral("/config")))
{
    SecretStore::setBackend(backend);
}

SecretStoreFixture::~SecretStoreFixture()
{
    SecretStore::setBackend(SecretStore::Backend::Auto);
}

QString SecretStoreFixture::configDir() const
{
    return m_temp.path() + QStringLiteral("/config/Corvane");
}

QString SecretStoreFixture::keyPath() const
{
    return configDir() + QStringLiteral("/secrets.key");
}

QString SecretStoreFixture::storePath() const
{
    return configDir() + QStringLiteral("/secrets.bin");
}

QByteArray SecretStoreFixture::storeBytes() const
{
    QFile file(storePath());
    // A missing or unreadable store file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
