#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

// How an import file's bytes are turned into text. Users bring files written
// on Chinese Windows systems: CP936 ("ANSI"), UTF-8 with or without a
// byte-order mark, or UTF-16 with a mark.
enum TextEncoding : std::int32_t
{
    EncodingAnsi = 0, // also pure ASCII, an empty file and a file that cannot be read
    EncodingUtf8Bom = 1,
    EncodingUtf8 = 2,
    EncodingUtf16Le = 3,
    EncodingUtf16Be = 4,
};

// How many leading bytes decide whether a file without a mark is UTF-8.
inline constexpr qsizetype kUtf8ProbeSize = 8192;
// The probe plus room for a sequence that starts in the probe and ends after it.
inline constexpr qsizetype kEncodingHeadSize = kUtf8ProbeSize + 3;

// Detects the encoding from the start of a file. `head` must hold the first
// kEncodingHeadSize bytes of the file, or the whole file when it is shorter.
TextEncoding DetectHeadEncoding(QByteArrayView head);

// Detects the encoding of the file at `path`; EncodingAnsi when it cannot be read.
TextEncoding DetectTextEncoding(const QString& path);

// Decodes a whole file's bytes after detecting their encoding.
QString DecodeImportText(QByteArrayView bytes);

// Reads and decodes the file at `path`. A missing or unreadable file, or a
// path that is not a regular file (a folder, a pipe, a device), gives an
// empty text.
QString ReadImportText(const QString& path);

// Cuts a text into lines at each line feed. A line loses one trailing
// carriage return; a last line without a line feed counts, a line feed at
// the very end adds no empty line, empty lines in between are kept.
class ImportLineReader
{
public:
    explicit ImportLineReader(QStringView text) : m_rest(text) {}

    // The next line as a view into the text; false when there is none left.
    bool Next(QStringView& line);

private:
    QStringView m_rest;
};

// The lines of the file at `path`; empty when it cannot be read.
QStringList ReadImportLines(const QString& path);
