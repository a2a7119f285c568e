#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <map>
#include <optional>

// mRemoteNG's protected text (versions 2.6 and later): Base64 of
// salt (16) | nonce (16) | cipher text | tag (16), AES-256-GCM with the salt
// as associated data, the key PBKDF2-HMAC-SHA1 over the password's UTF-8
// bytes and the salt.
namespace mremoteng {

// The password mRemoteNG uses when the user set none.
inline constexpr char kDefaultPassword[] = "mR3m";
inline constexpr int kDefaultIterations = 1000;
// Files name their own count, and the work grows with it for every stored
// password. mRemoteNG's own settings offer 1,000 to 50,000; twice that is
// still taken, a file asking for more is not opened rather than keeping the
// import busy for minutes.
inline constexpr int kMaxIterations = 100000;
// The derivation work one read may do in all, in iterations: twenty
// thousand passwords at the usual count, two hundred at the highest.
inline constexpr qint64 kReadIterationBudget = 20000000;

using Key = std::array<unsigned char, 32>;

// The keys derived during one read, by salt, password and count, so a
// salt that comes again costs nothing (mRemoteNG seals each text with a
// salt of its own, so most files repeat none). Spends at most `budget`
// iterations; past it no key is derived. Holds no state shared with other
// reads: each read, on whatever thread, has its own.
class KeyCache
{
public:
    explicit KeyCache(qint64 budget = kReadIterationBudget) : m_budget(budget) {}
    ~KeyCache();
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    std::optional<Key> Derive(const QString& password, QByteArrayView salt, int iterations);
    // How many keys were derived (not taken from the cache).
    int Derivations() const { return m_derivations; }
    // Whether a key was refused because the budget was spent.
    bool Exhausted() const { return m_exhausted; }

private:
    std::map<QByteArray, Key> m_keys;
    qint64 m_budget;
    int m_derivations = 0;
    bool m_exhausted = false;
};

// The plain bytes, or nothing when the text is not of this form, the
// password is wrong (the tag does not match) or the count is out of range.
std::optional<QByteArray> Decrypt(QByteArrayView base64, const QString& password,
                                  int iterations = kDefaultIterations);
std::optional<QByteArray> Decrypt(QByteArrayView base64, const QString& password, int iterations,
                                  KeyCache& keys);

// The protected text of `plain` under the given salt and nonce (16 bytes
// each); empty when they are not. Used by the tests to build files.
QByteArray Encrypt(QByteArrayView plain, const QString& password, QByteArrayView salt, QByteArrayView nonce,
                   int iterations = kDefaultIterations);

} // namespace mremoteng
