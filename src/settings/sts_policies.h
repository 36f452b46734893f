#pragma once

// The strict transport security policies servers gave over TLS: per host name the TLS port
// and when the policy ends. While one holds, a connection to that host goes there with TLS.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavlo {

/// One host's policy.
struct StsPolicy {
    QString host; ///< lower case
    std::uint16_t port = 0;
    std::int64_t expiresAt = 0; ///< seconds since the epoch
    friend bool operator==(const StsPolicy&, const StsPolicy&) = default;
};

/// The stored policies, kept as one settings value (`StsPolicies`). UI thread only.
class StsPolicies {
public:
    /// Reads the stored form ("host:port:expiry" entries, spaced); broken entries are left out.
    static StsPolicies fromText(const QString& text);
    /// The stored form.
    QString toText() const;

    /// Takes a policy a TLS connection to `host` on `port` was given: a duration of 0 clears
    /// the host's policy, any other replaces it (ending `durationSec` after `now`).
    void take(const QString& host, std::uint16_t port, std::uint64_t durationSec, std::int64_t now);
    /// The TLS port of the policy holding for `host` at `now`, if any.
    std::optional<std::uint16_t> portFor(const QString& host, std::int64_t now) const;

    const std::vector<StsPolicy>& policies() const { return m_policies; }

private:
    std::vector<StsPolicy> m_policies;
};

} // namespace tavlo
