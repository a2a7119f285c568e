#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

constexpr const char* kAnsiCharset = "GB18030";
constexpr unsigned char kCp936Euro = 0x80;
constexpr char16_t kEuroSign = u'\u20AC';

struct IconvCloser
{
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenConverter(const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

// Opening a converter loads its tables each time, which costs more than
// converting an account name. Each thread keeps one per direction and
// resets it before every use.
iconv_t ThreadConverter(bool toAnsi)
{
    thread_local const IconvHandle toAnsiConverter = OpenConverter(kAnsiCharset, "UTF-16LE");
    thread_local const IconvHandle fromAnsiConverter = OpenConverter("UTF-16LE", kAnsiCharset);
    auto* cd = static_cast<iconv_t>((toAnsi ? toAnsiConverter : fromAnsiConverter).get());
    if (cd)
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

} // namespace

bool ToAnsi(QStringView text, QByteArray& out)
{
    out.clear();
    // Windows writes the euro sign as the single byte 0x80; GB18030 would
    // use two bytes that a Windows build reads back differently.
    const qsizetype euro = text.indexOf(QChar(kEuroSign));
    if (euro >= 0) {
        QByteArray head, tail;
        if (!ToAnsi(text.left(euro), head) || !ToAnsi(text.mid(euro + 1), tail))
            return false;
        out = head + static_cast<char>(kCp936Euro) + tail;
        return true;
    }
    if (text.isEmpty())
        return true;
    iconv_t cd = ThreadConverter(true);
    if (!cd)
        return false;

    // QString holds native-endian UTF-16; we only build for little-endian hosts.
    auto* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    QByteArray buffer(static_cast<qsizetype>(inLeft * 2 + 8), Qt::Uninitialized);
    char* dst = buffer.data();
    size_t dstLeft = static_cast<size_t>(buffer.size());
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    buffer.truncate(buffer.size() - static_cast<qsizetype>(dstLeft));
    out = std::move(buffer);
    return true;
}

QString FromAnsi(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    iconv_t cd = ThreadConverter(false);
    if (!cd)
        return QString::fromLatin1(bytes.data(), bytes.size());

    QString result;
    result.reserve(bytes.size());
    auto* in = const_cast<char*>(bytes.data());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char16_t chunk[4096];
    while (inLeft > 0) {
        auto* dst = reinterpret_cast<char*>(chunk);
        size_t dstLeft = sizeof(chunk);
        size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        result.append(reinterpret_cast<const QChar*>(chunk),
                      static_cast<qsizetype>((sizeof(chunk) - dstLeft) / 2));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ: skip the offending byte; EINVAL: a sequence cut at the end.
        // 0x80 alone is the euro sign in the Windows code page 936.
        const bool euro = errno == EILSEQ && static_cast<unsigned char>(*in) == kCp936Euro;
        result.append(euro ? QChar(kEuroSign) : QChar::ReplacementCharacter);
        if (errno == EINVAL)
            break;
        ++in;
        --inLeft;
    }
    return result;
}

} // namespace platform
