#pragma once

// The text of the answer to a CTCP VERSION request: the catalogue's wording with this
// system's kernel version and operating system name.

#include <QString>
#include <QStringView>

namespace tavlo {

/// The name os-release(5) gives a system without PRETTY_NAME.
inline constexpr auto DefaultOsName = u"Linux";

/// Major and minor number at the start of a kernel release ("6.1.0-18-amd64" gives 6 and 1);
/// a part that is not there is 0.
struct KernelVersion {
    int major = 0;
    int minor = 0;
};
KernelVersion parseKernelRelease(QStringView release);

/// PRETTY_NAME of an os-release text, unquoted, without control characters; DefaultOsName
/// when the text has none or it is empty.
QString osPrettyName(QStringView osRelease);

/// The version answer for a kernel `release` and an `osRelease` text.
QString versionReplyText(QStringView release, QStringView osRelease);

/// versionReplyText() of the running system: uname(2) and /etc/os-release (else
/// /usr/lib/os-release).
QString systemVersionReplyText();

} // namespace tavlo
