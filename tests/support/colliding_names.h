#pragma once

// Nicks a hostile server could pick so that they all share one value of the plain (unkeyed)
// name hash: 16 bytes each, the second word chosen to cancel the first.

#include "irc/name_hash.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavlo::test {

/// `count` distinct 16-byte nicks with the same plainNameHash(). The first 8 bytes are
/// letters and digits; the rest may be any byte but NUL, CR, LF, space, "!" and "@", so each
/// nick survives a server line as the prefix of a JOIN or QUIT.
inline std::vector<std::string> namesSharingOnePlainHash(std::size_t count)
{
    // The plain hash of 16 bytes: two rounds of h = mix(h ^ word), then the finish. A second
    // word of state1 ^ Goal gives every name the same state after two rounds.
    constexpr std::uint64_t Multiplier = 0xFF51AFD7ED558CCDULL;
    constexpr std::uint64_t Goal = 0x2a2a2a2a2a2a2a2aULL;
    const auto mix = [](std::uint64_t h) {
        h *= Multiplier;
        return h ^ (h >> 32);
    };
    const auto allowed = [](unsigned char c) {
        return c != 0 && c != '\r' && c != '\n' && c != ' ' && c != '!' && c != '@';
    };
    static constexpr char Alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::uint64_t Letters = sizeof Alphabet - 1;

    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint64_t serial = 0; names.size() < count; ++serial) {
        char first[8];
        first[0] = 'n';
        std::uint64_t rest = serial;
        for (int i = 1; i < 8; ++i, rest /= Letters) {
            first[i] = Alphabet[rest % Letters];
        }
        std::uint64_t word1 = 0;
        std::memcpy(&word1, first, 8);
        const std::uint64_t state1 = mix((0x9E3779B97F4A7C15ULL ^ 16) ^ word1);
        const std::uint64_t word2 = state1 ^ Goal;
        char second[8];
        std::memcpy(second, &word2, 8);
        bool ok = true;
        for (const char c : second) {
            ok = ok && allowed(static_cast<unsigned char>(c));
        }
        if (ok) {
            std::string name(first, 8);
            name.append(second, 8);
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace tavlo::test
