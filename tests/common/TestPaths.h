#pragma once

#include <QString>

// Where tests find the sources, the build's generated files and the shared fixtures.
namespace testpaths
{
QString sourceDir();
QString buildDir();
QString fixturesDir();
QString scriptsDir();
// Build outputs: the empty database, the upgrade rows and the translation table.
QString emptyDatabase();
QString versionDatabase();
QString idiomaDatabase();
// State folder that CTest fixtures (servers) write their ports and files into.
QString stateDir();
} // namespace testpaths
