/*
 * Keeps per-host TLS ports with absolute expiry times and converts them to and from one line of
 * text. Hosts are stored in lower case, so lookups can compare strings directly. Expiry is tested
 * only on lookup: an ended policy stays in the list and the text until take() names its host
 * again.
 */
#include "settings/sts_policies.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace tavlo {

namespace {

/// The longest policy kept, whatever a server asks for: a year.
constexpr std::uint64_t MaxDurationSec = 366ull * 24 * 3600;

} // namespace

StsPolicies StsPolicies::fromText(const QString& text)
{
    StsPolicies out;
    for (const QString& entry : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        // An IPv6 literal such as "::1" adds colons, gives more than three parts and is dropped.
        if (parts.size() != 3 || parts[0].isEmpty()) {
            continue;
        }
        bool portOk = false;
        bool expiryOk = false;
        const uint port = parts[1].toUInt(&portOk);
        const qint64 expiry = parts[2].toLongLong(&expiryOk);
        if (!portOk || !expiryOk || port == 0 || port > 65535) {
            continue;
        }
        out.m_policies.push_back({parts[0].toLower(), static_cast<std::uint16_t>(port), expiry});
    }
    return out;
}

QString StsPolicies::toText() const
{
    QStringList entries;
    for (const StsPolicy& p : m_policies) {
        entries << p.host + u':' + QString::number(p.port) + u':' + QString::number(p.expiresAt);
    }
    return entries.join(u' ');
}

void StsPolicies::take(const QString& host, std::uint16_t port, std::uint64_t durationSec,
                       std::int64_t now)
{
    const QString key = host.toLower();
    // A name that could break the stored form is no host to keep a policy for.
    if (key.isEmpty() || key.contains(u' ') || key.contains(u':') || port == 0) {
        return;
    }
    // Removing before adding lets a new policy replace the old one, and makes a duration of 0 a
    // plain removal.
    m_policies.erase(std::remove_if(m_policies.begin(), m_policies.end(),
                                    [&](const StsPolicy& p) { return p.host == key; }),
                     m_policies.end());
    if (durationSec == 0) {
        return;
    }
    // Capped while still unsigned: a huge duration cast first could turn negative and end the
    // policy at once.
    const auto duration = static_cast<std::int64_t>(std::min(durationSec, MaxDurationSec));
    m_policies.push_back({key, port, now + duration});
}

std::optional<std::uint16_t> StsPolicies::portFor(const QString& host, std::int64_t now) const
{
    const QString key = host.trimmed().toLower();
    for (const StsPolicy& p : m_policies) {
        // A policy expiring at 1000 no longer holds when now is 1000.
        if (p.host == key && p.expiresAt > now) {
            return p.port;
        }
    }
    return std::nullopt;
}

} // namespace tavlo
