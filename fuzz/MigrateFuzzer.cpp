// Feeds arbitrary bytes to the readers of other connection managers' files
// (the first byte picks .rdp, Remmina, mRemoteNG or RDCMan) and checks what
// the import relies on: a failed file gives nothing but its error, every
// server has a name and an address and fits the store's columns.
#include "import/ImportParser.h"
#include "import/ImportText.h"
#include "migrate/MigrateFileReader.h"
#include "migrate/MigrateXml.h"
#include "migrate/MremotengCipher.h"
#include "migrate/MremotengReader.h"
#include "migrate/RdgReader.h"
#include "migrate/RdpFileReader.h"
#include "migrate/RemminaReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckResult(const MigrateResult& result)
{
    Check(result.error.isEmpty() == (result.problem == MigrateProblem::None));
    if (!result.error.isEmpty())
        Check(result.groups.empty() && result.skipped.empty() && result.notes.isEmpty());
    Check(result.needsFilePassword == (result.problem == MigrateProblem::NeedsFilePassword ||
                                       result.problem == MigrateProblem::WrongFilePassword));
    for (const MigratedGroup& group : result.groups) {
        Check(!group.servers.empty() && group.name.size() <= kMaxImportNameLength);
        for (const MigratedServer& server : group.servers) {
            Check(!server.name.isEmpty() && !server.address.isEmpty());
            Check(server.name.size() <= kMaxImportNameLength &&
                  server.address.size() <= kMaxImportFieldLength);
            Check(server.account.size() <= kMaxImportFieldLength &&
                  server.password.size() <= kMaxImportPasswordLength);
            Check(server.port >= 1 && server.port <= 65535);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    MigrateResult result;
    switch (data[0] % 4) {
    case 0:
        RdpFileReader::ReadText(DecodeImportText(bytes), QStringLiteral("f"), QStringLiteral("g"), result);
        Check(result.error.isEmpty() && result.ServerCount() + result.skipped.size() == 1);
        break;
    case 1:
        RemminaReader::ReadText(DecodeImportText(bytes), QStringLiteral("f.remmina"), result);
        Check(result.error.isEmpty() && result.ServerCount() + result.skipped.size() == 1);
        break;
    case 2: {
        // A small budget (two keys at the usual count) keeps each run quick.
        mremoteng::KeyCache keys(2000);
        result = MremotengReader::ReadBytes(bytes, (data[0] & 4) ? QStringLiteral("k") : QString(), keys);
        break;
    }
    case 3:
        result = RdgReader::ReadBytes(bytes);
        break;
    }
    CheckResult(result);
    // What the check refuses no reader reads.
    if (data[0] % 4 >= 2 && CheckMigrateXml(bytes).problem != MigrateProblem::None)
        Check(!result.error.isEmpty());
    IsBlankFile(bytes);
    return 0;
}
