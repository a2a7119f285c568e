// Feeds arbitrary text to the unprotection of stored accounts and passwords
// (a damaged or hand-edited rdp.db can hold anything in those columns), and
// checks that every text protection accepts comes back unchanged.
//
// The first byte chooses how the rest becomes text: even, UTF-8 (what most
// stored values look like); odd, raw UTF-16 code units (lone surrogates and
// U+0000 included).
#include "store/CCredentialCipher.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const CCredentialCipher& Cipher()
{
    static const CCredentialCipher cipher = [] {
        CCredentialCipher c;
        Check(c.SetKey(QString::fromUtf16(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H")));
        return c;
    }();
    return cipher;
}

QString TextOf(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    const auto* rest = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(rest, length);
    QString text(length / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<std::uint8_t>(rest[2 * i]) |
                                              static_cast<std::uint8_t>(rest[2 * i + 1]) << 8));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CCredentialCipher& cipher = Cipher();
    const QString text = TextOf(data, size);

    // As a stored value: any answer, but a plain text that protects again to
    // a value giving the same plain text.
    QString plain;
    if (cipher.Unprotect(text, plain)) {
        Check(!plain.contains(QChar(u'\0')));
        QString again;
        if (cipher.Protect(plain, again)) {
            QString back;
            Check(cipher.Unprotect(again, back));
            Check(back == plain);
        }
    } else {
        Check(plain.isEmpty());
    }

    // As a plain text: what protection accepts comes back whole; what it
    // refuses (empty, U+0000, a lone surrogate) leaves nothing behind.
    QString stored;
    if (cipher.Protect(text, stored)) {
        Check(!text.isEmpty() && !text.contains(QChar(u'\0')));
        QString back;
        Check(cipher.Unprotect(stored, back));
        Check(back == text);
    } else {
        Check(stored.isEmpty());
    }
    return 0;
}
