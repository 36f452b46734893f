#pragma once

#include <QString>

namespace tavlo::test {

/// Prepares the process for tests, before any Qt object exists: the C locale from the
/// environment, QT_QPA_PLATFORM=offscreen unless set, and XDG_CONFIG_HOME and XDG_DATA_HOME
/// in a fresh scratch folder.
void prepareTestEnvironment();

/// The per-process scratch folder that test_main() made; XDG_CONFIG_HOME and XDG_DATA_HOME
/// point into it, so no test touches a real user's settings or logs.
QString scratchDir();

/// A fresh empty folder under scratchDir() for one test.
QString makeTempDir(const QString& prefix);

} // namespace tavlo::test
