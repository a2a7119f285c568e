#include "import/ImportText.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor nobody took over.
class DescriptorGuard
{
public:
    explicit DescriptorGuard(int fd) : m_fd(fd) {}
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    void Release() { m_fd = -1; }

private:
    int m_fd;
};

// Opens `path` for reading only when it is a regular file. Opening without
// blocking and checking the descriptor keeps a pipe from hanging the import
// and a device such as /dev/zero from being read forever.
bool OpenRegularFile(const QString& path, QFile& file)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    DescriptorGuard fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info = {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    fd.Release(); // the file closes it now
    return true;
}

// At most `limit` bytes from the start of the file (all of it when limit < 0).
// False when the file cannot be opened or a read fails.
bool ReadFileBytes(const QString& path, qsizetype limit, QByteArray& bytes)
{
    QFile file;
    if (!OpenRegularFile(path, file))
        return false;
    bytes = limit < 0 ? file.readAll() : file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return false;
    }
    return true;
}

// Number of continuation bytes a UTF-8 lead byte announces, or -1 when the
// byte cannot start a multi-byte sequence.
int ContinuationCount(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 1;
    if ((lead & 0xF0) == 0xE0)
        return 2;
    if ((lead & 0xF8) == 0xF0)
        return 3;
    return -1;
}

// Whether the first `probeSize` bytes look like UTF-8: at least one
// multi-byte sequence and no invalid one. Overlong forms and surrogates pass;
// the decoder replaces them.
bool LooksLikeUtf8(QByteArrayView head, qsizetype probeSize = kUtf8ProbeSize)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const qsizetype len = head.size();
    const qsizetype probe = std::min(len, probeSize);
    bool multiByte = false;
    qsizetype pos = 0;
    while (pos < probe) {
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        const int need = ContinuationCount(lead);
        // A sequence that starts inside the probe is judged by its complete
        // bytes, even when they run past the probe; only a sequence cut by
        // the end of the file is invalid. Otherwise every UTF-8 file whose
        // 8192nd byte falls inside a character would be read as CP936.
        if (need < 0 || pos + need >= len)
            return false;
        for (int i = 1; i <= need; ++i) {
            if ((bytes[pos + i] & 0xC0) != 0x80)
                return false;
        }
        multiByte = true;
        pos += need + 1;
    }
    return multiByte;
}

QString FromUtf8(QByteArrayView bytes)
{
    // Keep a second byte-order mark as U+FEFF, as the text holds it; the
    // decoder would otherwise drop a mark at the start of what it is given.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString FromUtf16(QByteArrayView bytes, bool bigEndian)
{
    // Code units are taken as they are (unpaired surrogates included); an
    // odd last byte is dropped.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    if (bigEndian)
        qFromBigEndian<char16_t>(bytes.data(), units, text.data());
    else
        qFromLittleEndian<char16_t>(bytes.data(), units, text.data());
    return text;
}

} // namespace

TextEncoding DetectHeadEncoding(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return EncodingUtf8Bom;
    if (head.startsWith("\xFF\xFE"))
        return EncodingUtf16Le;
    if (head.startsWith("\xFE\xFF"))
        return EncodingUtf16Be;
    return LooksLikeUtf8(head) ? EncodingUtf8 : EncodingAnsi;
}

TextEncoding DetectTextEncoding(const QString& path)
{
    QByteArray head;
    if (!ReadFileBytes(path, kEncodingHeadSize, head))
        return EncodingAnsi;
    return DetectHeadEncoding(head);
}

QString DecodeImportText(QByteArrayView bytes)
{
    switch (DetectHeadEncoding(bytes.first(std::min(bytes.size(), kEncodingHeadSize)))) {
    case EncodingUtf8Bom:
        return FromUtf8(bytes.sliced(3));
    case EncodingUtf8:
        return FromUtf8(bytes);
    case EncodingUtf16Le:
        return FromUtf16(bytes.sliced(2), false);
    case EncodingUtf16Be:
        return FromUtf16(bytes.sliced(2), true);
    case EncodingAnsi:
        // A file written on Linux is UTF-8 without a mark, and its first
        // kilobytes are often plain ASCII. A whole file that is valid UTF-8
        // is UTF-8: CP936 text with Chinese in it practically never is.
        if (LooksLikeUtf8(bytes, bytes.size()))
            return FromUtf8(bytes);
        break;
    }
    return platform::FromAnsi(bytes);
}

QString ReadImportText(const QString& path)
{
    // One read serves detection and decoding, so a file replaced between
    // the two cannot be decoded with another file's encoding.
    QByteArray bytes;
    if (!ReadFileBytes(path, -1, bytes))
        return {};
    return DecodeImportText(bytes);
}

bool ImportLineReader::Next(QStringView& line)
{
    if (m_rest.isEmpty())
        return false;
    const qsizetype end = m_rest.indexOf(u'\n');
    if (end < 0) {
        line = m_rest;
        m_rest = {};
    } else {
        line = m_rest.first(end);
        m_rest = m_rest.sliced(end + 1);
    }
    if (line.endsWith(u'\r'))
        line.chop(1);
    return true;
}

QStringList ReadImportLines(const QString& path)
{
    const QString text = ReadImportText(path);
    QStringList lines;
    ImportLineReader reader(text);
    QStringView line;
    while (reader.Next(line))
        lines.append(line.toString());
    return lines;
}
