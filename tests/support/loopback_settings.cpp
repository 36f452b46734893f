/*
 * Points the first server entry of a settings object at a plain-text loopback port, and saves
 * settings through a registry key and a secret store created for each call.
 */
#include "support/loopback_settings.h"

#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"

namespace tavlo::test {

void useLoopbackServer(Settings& settings, std::uint16_t port, const QString& nick)
{
    settings.Nick = nick;
    settings.aserv = 0;
    ServerEntry& entry = settings.servers[0];
    entry.Server = QStringLiteral("127.0.0.1");
    entry.SSL = false;
    entry.Port = port;
    entry.CodePage = codepage::Utf8;
}

bool saveSettings(const Settings& settings)
{
    RegistryKey key;
    SecretStore secrets;
    return settings.save(key, secrets);
}

} // namespace tavlo::test
