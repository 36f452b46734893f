#pragma once

// Server lines kept as a plain-text file in tests/fixtures/, for tests that play a server.

#include <QByteArray>
#include <QString>

namespace tavlo::test {

/// The lines of fixture file `name` (relative to tests/fixtures/), each ended with CR LF,
/// with "#" lines and blank lines skipped and the escapes \xHH and \\ decoded. Empty when
/// the file cannot be read.
QByteArray serverScript(const QString& name);

} // namespace tavlo::test
