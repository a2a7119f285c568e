/*
 * Tests the import text layer, using text from the code's own tables. DetectHeadEncoding judges a
 * byte buffer and DetectTextEncoding judges a file path. DecodeImportText turns bytes into a
 * QString, ReadImportLines reads a file into lines, and ImportLineReader cuts a QString into line
 * views. Table rows run under SCOPED_TRACE so a failure names its row. File cases write the same
 * bytes through TempFiles, so detection from disk and from memory must agree.
 */
#include "import/ImportText.h"

#include "ImportTestSupport.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Pure ASCII is judged EncodingAnsi (see the "ascii" row), so this padding only moves a multibyte
// character to a chosen offset. For example, Ascii(8189) plus a three-byte character ends exactly
// at byte 8192.
QByteArray Ascii(qsizetype count)
{
    return QByteArray(count, 'a');
}

// Encodes through platform::ToAnsi; a failed conversion records a test failure but still returns
// whatever bytes were produced.
QByteArray Ansi(const QString& text)
{
    QByteArray bytes;
    EXPECT_TRUE(platform::ToAnsi(text, bytes));
    return bytes;
}

// Splits each 16-bit code unit into its high and low byte, high first when bigEndian. For example,
// 'a' (0x0061) gives 00 61 big-endian and 61 00 little-endian. No mark is written, so callers
// prepend one.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// A complete mark decides even with nothing after it, and a partial mark falls back to
// EncodingAnsi. Without a mark, overlong forms still pass as UTF-8, but a lone continuation byte,
// a five-byte lead or a sequence cut by the end gives EncodingAnsi.
TEST(ImportText, DetectsEncodingFromLeadingBytes)
{
    const struct
    {
        const char* label;
        QByteArray bytes;
        TextEncoding expected;
    } rows[] = {
        {"empty", "", EncodingAnsi},
        {"ascii", "group\nname 1.2.3.4\n", EncodingAnsi},
        {"utf-8 mark", "\xEF\xBB\xBFname", EncodingUtf8Bom},
        {"utf-8 mark only", "\xEF\xBB\xBF", EncodingUtf8Bom},
        {"two bytes of the utf-8 mark", "\xEF\xBB", EncodingAnsi},
        {"utf-16 le mark", "\xFF\xFE", EncodingUtf16Le},
        {"utf-16 be mark", "\xFE\xFFx", EncodingUtf16Be},
        {"one byte of a mark", "\xFF", EncodingAnsi},
        {"utf-8 chinese", "\xE5\x8D\x8E\xE4\xB8\x9C", EncodingUtf8},
        {"utf-8 four-byte sequence", "x\xF0\x9F\x98\x80", EncodingUtf8},
        {"cp936 chinese", "\xD6\xD0\xCE\xC4", EncodingAnsi},
        {"stray continuation byte", "ab\x80", EncodingAnsi},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", EncodingAnsi},
        {"overlong form passes", "\xC0\x80", EncodingUtf8},
        {"sequence ending at the last byte", "ab\xE4\xB8\xAD", EncodingUtf8},
        {"sequence cut by the end of the file", "ab\xE4\xB8", EncodingAnsi},
        {"valid then invalid", "\xE4\xB8\xAD\xE4\x41\x41", EncodingAnsi},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DetectHeadEncoding(row.bytes), row.expected);
    }
}

// Only the first 8192 bytes decide. A character that starts inside them is
// judged by all its bytes, also when they lie just past the probe.
TEST(ImportText, Utf8ProbeBoundary)
{
    const QByteArray zhong = "\xE4\xB8\xAD"; // 中
    const QByteArray smile = "\xF0\x9F\x98\x80";
    // In the "cut by the probe" row the lead byte sits at offset 8191, the last probe byte. Its
    // continuation bytes at 8192 and 8193 still count, so the row expects UTF-8.
    const struct
    {
        const char* label;
        QByteArray bytes;
        TextEncoding expected;
    } rows[] = {
        {"character ends at the last probe byte", Ascii(8189) + zhong + "tail", EncodingUtf8},
        {"character cut by the probe, complete in the file", Ascii(8191) + zhong + "tail", EncodingUtf8},
        {"four bytes cut by the probe", Ascii(8190) + smile, EncodingUtf8},
        {"character cut by the end of an 8193-byte file", Ascii(8191) + zhong.first(2), EncodingAnsi},
        {"bad continuation just past the probe", Ascii(8191) + "\xE4\xB8" + "tail", EncodingAnsi},
        {"ascii probe, utf-8 after it", Ascii(8192) + zhong, EncodingAnsi},
        {"invalid bytes after the probe do not count", zhong + Ascii(9000) + "\xFF", EncodingUtf8},
    };
    TempFiles files;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DetectHeadEncoding(row.bytes), row.expected);
        // Each row gets its own file, named by its index, so one file never holds two rows' bytes.
        const QString path = files.Write(QString::number(index++), row.bytes);
        EXPECT_EQ(DetectTextEncoding(path), row.expected);
    }
}

TEST(ImportText, DecodesWithTheDetectedEncoding)
{
    // Invalid UTF-8 after the probe is replaced, not dropped.
    const QString utf8 = DecodeImportText(QByteArray("\xE4\xB8\xAD") + Ascii(9000) + "\xFF" + "z");
    EXPECT_EQ(utf8, u"中"_s + QString(9000, u'a') + QChar::ReplacementCharacter + u"z"_s);

    // A UTF-8 file whose probe is plain ASCII is still UTF-8 when the whole
    // file is; one invalid sequence anywhere makes it CP936.
    const QByteArray lateUtf8 = Ascii(8192) + "\xE4\xB8\xAD";
    EXPECT_EQ(DecodeImportText(lateUtf8), QString(8192, u'a') + u"中"_s);
    const QByteArray lateBroken = lateUtf8 + "\xFF";
    EXPECT_EQ(DecodeImportText(lateBroken), platform::FromAnsi(lateBroken));

    // After the mark, text is taken as it is: a second mark and an unpaired
    // surrogate survive.
    EXPECT_EQ(DecodeImportText("\xEF\xBB\xBF\xEF\xBB\xBF"
                               "a"),
              u"\uFEFFa"_s);
    // The length is given explicitly because the data holds zero bytes, and a QByteArray built
    // from a bare const char* would stop at the first one.
    EXPECT_EQ(DecodeImportText(QByteArray("\xFF\xFE\xFF\xFE\x61\x00\x00\xD8", 8)),
              u"\uFEFFa"_s + QChar(0xD800));

    // UTF-16 files with an odd number of bytes lose their last byte.
    EXPECT_EQ(DecodeImportText(QByteArray("\xFF\xFE"
                                          "a\0b\0c",
                                          7)),
              u"ab"_s);
    // Seven bytes: the mark, two complete code units, and one stray byte that is dropped.
    EXPECT_EQ(DecodeImportText(QByteArray("\xFE\xFF\0a\0b\0", 7)), u"ab"_s);
    // A mark with no body decodes to an empty QString.
    EXPECT_EQ(DecodeImportText("\xFF\xFE"), QString());
}

TEST(ImportText, SameLinesInEveryEncoding)
{
    const QString text = u"华东机房\n"
                         u"数据库主机 10.0.0.5 3390 管理员 密码1\n"
                         u"\n"
                         u"web\t01 web01.example.cn\n"
                         u"最后一行 1.1.1.1"_s;
    const QStringList expected = {
        u"华东机房"_s,
        u"数据库主机 10.0.0.5 3390 管理员 密码1"_s,
        u""_s,
        u"web\t01 web01.example.cn"_s,
        u"最后一行 1.1.1.1"_s,
    };
    // Every LF becomes CR LF, yet the expected lines are unchanged, so the reader must strip the
    // CR before each LF.
    QString crlf = text;
    crlf.replace(u"\n"_s, u"\r\n"_s);

    const struct
    {
        const char* label;
        QByteArray bytes;
        TextEncoding encoding;
    } rows[] = {
        {"cp936, lf", Ansi(text), EncodingAnsi},
        {"utf-8, lf", text.toUtf8(), EncodingUtf8},
        {"utf-8 with mark, cr lf", "\xEF\xBB\xBF" + crlf.toUtf8(), EncodingUtf8Bom},
        {"utf-16 le with mark, lf", "\xFF\xFE" + Utf16(text, false), EncodingUtf16Le},
        {"utf-16 le with mark, cr lf", "\xFF\xFE" + Utf16(crlf, false), EncodingUtf16Le},
        {"utf-16 be with mark, cr lf", "\xFE\xFF" + Utf16(crlf, true), EncodingUtf16Be},
    };
    TempFiles files;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString path = files.Write(QString::number(index++), row.bytes);
        EXPECT_EQ(DetectTextEncoding(path), row.encoding);
        EXPECT_EQ(ReadImportLines(path), expected);
    }
}

// A trailing newline adds no empty line, and only a CR directly before an LF is removed. "a\r\r\n"
// therefore gives "a\r", and a lone CR stays inside its line.
TEST(ImportText, CutsLines)
{
    const struct
    {
        QString text;
        QStringList lines;
    } rows[] = {
        {u""_s, {}},
        {u"\n"_s, {u""_s}},
        {u"\n\n"_s, {u""_s, u""_s}},
        {u"a"_s, {u"a"_s}},
        {u"a\n"_s, {u"a"_s}},
        {u"a\r\n"_s, {u"a"_s}},
        {u"\r\n"_s, {u""_s}},
        {u"a\r\r\n"_s, {u"a\r"_s}},
        {u"a\rb\r"_s, {u"a\rb"_s}},
        {u"a\n\nb\n"_s, {u"a"_s, u""_s, u"b"_s}},
        {u" \t\n x"_s, {u" \t"_s, u" x"_s}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        QStringList lines;
        ImportLineReader reader(row.text);
        QStringView line;
        // Each view is copied with toString before being stored.
        while (reader.Next(line))
            lines.append(line.toString());
        EXPECT_EQ(lines, row.lines);
    }
}

// Paths that give no file to read: nothing, quickly. A pipe without a writer
// would block a plain open and /dev/zero would never end.
TEST(ImportText, PathsWithoutAReadableFileGiveNoLines)
{
    TempFiles files;
    const QString fifo = files.Path(u"pipe"_s);
    // Creates a named pipe that no one writes to; ASSERT_EQ ends the test if it cannot be made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString paths[] = {
        files.Path(u"missing.txt"_s),
        files.Path(QString()),
        u""_s,
        fifo,
        u"/dev/zero"_s,
        files.Write(u"empty.txt"_s, QByteArray()),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Every unreadable or endless path yields EncodingAnsi, the same verdict as empty input.
        EXPECT_EQ(DetectTextEncoding(path), EncodingAnsi);
        EXPECT_TRUE(ReadImportLines(path).isEmpty());
    }
}

// Files as they come from a Linux editor and from a Chinese Windows: 20 KB
// whose Chinese starts after the first 8 KB.
TEST(ImportText, ChineseAfterTheFirstKilobytesKeepsItsEncoding)
{
    QString text;
    // ASCII lines come first, until the text holds at least 9000 characters, so the first 8192
    // bytes are ASCII in both CP936 and UTF-8. Chinese lines then follow up to 20000 characters.
    for (int i = 0; text.size() < 9000; ++i)
        text += u"server%1 10.0.0.%2 3389 admin pw\n"_s.arg(i).arg(i % 250);
    for (int i = 0; text.size() < 20000; ++i)
        text += u"生产环境%1 10.1.0.%2 3389 管理员 密码\n"_s.arg(i).arg(i % 250);
    // The text ends with a newline, so SkipEmptyParts drops the final empty piece, matching the
    // reader, which adds no line after a trailing newline.
    const QStringList expected = text.split(u'\n', Qt::SkipEmptyParts);

    for (const bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "CP936" : "UTF-8 without a mark");
        const QByteArray bytes = ansi ? Ansi(text) : text.toUtf8();
        // Guards the setup: a newline after byte 8192 shows the content runs past the probe.
        ASSERT_GT(bytes.indexOf("\n", 8192), 0);
        // Checks that no probe byte is zero or, where char is signed, 0x80 or above, so the probe
        // alone cannot reveal the encoding.
        ASSERT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 8192, [](char c) { return c > 0; }));
        TempFiles files;
        const QString path = files.Write(u"list.txt"_s, bytes);
        EXPECT_EQ(ReadImportLines(path), expected);
    }
}
