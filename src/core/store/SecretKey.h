#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A 256-bit key that is wiped when it goes away. Copies are allowed (each
// one wipes itself) so that a protector can keep its own.
class SecretKey
{
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    SecretKey() = default;
    explicit SecretKey(const Bytes& bytes) : m_bytes(bytes) {}
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey() { Wipe(); }

    // A fresh key from the system's random source; false when it has none.
    static bool Generate(SecretKey& key);

    const Bytes& bytes() const { return m_bytes; }
    Bytes& bytes() { return m_bytes; }
    void Wipe();

private:
    Bytes m_bytes{};
};
