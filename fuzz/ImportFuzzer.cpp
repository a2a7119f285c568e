// Feeds arbitrary file contents through encoding detection, decoding, line
// and field splitting, the server-line parser and the import loop, and checks
// the invariants the import relies on.
#include "import/ImportParser.h"
#include "import/ImportRunner.h"
#include "import/ImportSink.h"
#include "import/ImportText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Accepts every other group and every server, and checks what it is given.
class CheckingSink : public ImportSink
{
public:
    std::int64_t created = 0;

    std::optional<tagGroupItem> FindGroup(QStringView name) override
    {
        Check(!name.isEmpty() && !name.contains(u' ') && !name.contains(u'\n'));
        if (name != m_last.name)
            return std::nullopt;
        return m_last;
    }
    std::optional<tagGroupItem> CreateGroup(QStringView name) override
    {
        if (++m_calls % 2 == 0)
            return std::nullopt;
        m_last.id = m_calls;
        m_last.name = name.toString();
        ++created;
        return m_last;
    }
    bool CreateServer(const tagServerItem& server) override
    {
        Check(!server.name.isEmpty() && !server.ip.isEmpty());
        Check(server.width == -1 && server.height == -1 && server.config == 0x60 && server.flag == 0);
        Check(server.account.isEmpty() == server.password.isEmpty());
        ++created;
        return true;
    }

private:
    std::int64_t m_calls = 0;
    tagGroupItem m_last;
};

void CheckLine(QStringView line)
{
    // Only one carriage return is cut, so "a\r\r\n" keeps one.
    Check(!line.contains(u'\n'));

    const QList<QStringView> fields = SplitImportFields(line);
    for (QStringView field : fields) {
        Check(!field.isEmpty());
        for (QChar c : field)
            Check(!IsSeparator(c));
    }

    // A line is taken when it has a name and an address and no field it
    // stores is longer than its column (or a logon's password).
    const bool fits = fields.size() >= 2 && fields[0].size() <= kMaxImportNameLength &&
                      fields[1].size() <= kMaxImportFieldLength &&
                      (fields.size() < 5 || (fields[3].size() <= kMaxImportFieldLength &&
                                             fields[4].size() <= kMaxImportPasswordLength));
    tagServerItem server;
    const bool parsed = ParseServerLine(line, server);
    Check(parsed == fits);
    if (!parsed)
        return;
    Check(server.name == fields[0] && server.ip == fields[1]);
    if (fields.size() < 3 || !IsIntegerText(fields[2]))
        Check(server.port == kDefaultRdpPort);
    if (fields.size() >= 5)
        Check(server.account == fields[3] && server.password == fields[4]);
    else
        Check(server.account.isEmpty() && server.password.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TextEncoding encoding = DetectHeadEncoding(bytes.first(std::min(bytes.size(), kEncodingHeadSize)));
    Check(encoding >= EncodingAnsi && encoding <= EncodingUtf16Be);

    const QString text = DecodeImportText(bytes);
    qsizetype lineCount = 0;
    ImportLineReader lines(text);
    QStringView line;
    while (lines.Next(line)) {
        ++lineCount;
        CheckLine(line);
    }
    Check(lineCount <= text.count(u'\n') + 1);

    tagGroupItem target;
    target.id = 1;
    for (ImportMode mode : {ImportGroups, ImportServers, ImportMixed}) {
        CheckingSink sink;
        Check(RunImportText(mode, text, target, sink) == sink.created);
    }
    return 0;
}
