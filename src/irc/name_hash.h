#pragma once

// Hashes for the names of the protocol. Tables whose keys come from the server (nicks,
// channels) use a keyed hash with a random key, so a server cannot pick names that all land
// in one bucket; tables whose keys are the program's own may use the plain fast one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavlo {

/// The 128-bit key of the keyed hash.
struct NameHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    /// A key from the system's random source.
    static NameHashKey random();
};

/// SipHash with `CompressionRounds` rounds per word and `FinalRounds` at the end, on the
/// bytes of `data` in little-endian words.
template <int CompressionRounds, int FinalRounds>
std::uint64_t sipHash(const NameHashKey& key, std::string_view data)
{
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const auto absorb = [&](std::uint64_t word) {
        v3 ^= word;
        for (int i = 0; i < CompressionRounds; ++i) {
            round();
        }
        v0 ^= word;
    };

    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) {
            word |= std::uint64_t(p[i]) << (8 * i);
        }
        absorb(word);
    }
    std::uint64_t last = std::uint64_t(data.size() & 0xff) << 56;
    for (std::size_t i = 0; i < n; ++i) {
        last |= std::uint64_t(p[i]) << (8 * i);
    }
    absorb(last);
    v2 ^= 0xff;
    for (int i = 0; i < FinalRounds; ++i) {
        round();
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

/// The keyed hash of nicks and channels: SipHash-1-3, the variant hash tables commonly use.
inline std::size_t keyedNameHash(const NameHashKey& key, std::string_view name)
{
    return static_cast<std::size_t>(sipHash<1, 3>(key, name));
}

/// A fast hash without a key, for tables whose keys are the program's own (command names):
/// server bytes are only looked up there, so they cannot make a bucket longer.
inline std::size_t plainNameHash(std::string_view name)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ name.size();
    const char* p = name.data();
    std::size_t n = name.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tail |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

} // namespace tavlo
