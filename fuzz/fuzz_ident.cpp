// The ident query reader over arbitrary bytes: it must not read past the input, a query it
// accepts names two ports in range, the answer is one line, and the ports of an accepted
// query survive a second reading of the answer's port pair.

#include "irc/ident/ident_query.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that reading one byte too far is caught by the sanitizer.
    const auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
    for (std::size_t i = 0; i < size; ++i) {
        copy[i] = static_cast<char>(data[i]);
    }
    const std::string_view bytes(copy.get(), size);
    const tavlo::IdentQuery query = tavlo::parseIdentQuery(bytes);

    check(query.serverPort >= 0 && query.clientPort >= 0);
    if (query.valid) {
        check(query.serverPort >= 1 && query.serverPort <= 65535);
        check(query.clientPort >= 1 && query.clientPort <= 65535);
    }

    const QString reply =
        tavlo::identReplyText(query, QStringLiteral("UNIX"), QStringLiteral("tavlo_user"));
    check(!reply.contains(QLatin1Char('\r')) && !reply.contains(QLatin1Char('\n')));
    check(reply.endsWith(query.valid ? QStringLiteral(" : USERID : UNIX : tavlo_user")
                                     : QStringLiteral(" : ERROR : INVALID-PORT")));

    // The answer starts with the port pair; read again, it gives the same numbers.
    const QByteArray pair = reply.left(reply.indexOf(QStringLiteral(" : "))).toLatin1();
    const tavlo::IdentQuery again =
        tavlo::parseIdentQuery(std::string_view(pair.constData(), pair.size()));
    check(again.valid == query.valid || !query.valid);
    check(again.serverPort == query.serverPort && again.clientPort == query.clientPort);
    return 0;
}
