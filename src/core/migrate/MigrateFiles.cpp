#include "migrate/MigrateFiles.h"

#include "import/ImportText.h"
#include "migrate/MigrateFileReader.h"
#include "migrate/MremotengReader.h"
#include "migrate/RdgReader.h"
#include "migrate/RdpFileReader.h"
#include "migrate/RemminaReader.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A folder offers this many files at most: a migration, not a disk scan.
constexpr int kMaxFolderFiles = 5000;
// A file of settings is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxProfileSize = 1024 * 1024;
// Connection trees of thousands of servers stay far below this.
constexpr qint64 kMaxXmlFileSize = 64 * 1024 * 1024;

QString SuffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// The format a file name promises; an .xml is taken as mRemoteNG's until
// its content says otherwise.
MigrateFormat FormatOfName(const QString& path)
{
    const QString suffix = SuffixOf(path);
    if (suffix == u"rdp")
        return MigrateFormat::RdpFile;
    if (suffix == u"remmina")
        return MigrateFormat::Remmina;
    if (suffix == u"rdg")
        return MigrateFormat::Rdg;
    if (suffix == u"xml")
        return MigrateFormat::Mremoteng;
    return MigrateFormat::Unknown;
}

qint64 MaxSizeOf(MigrateFormat format)
{
    return format == MigrateFormat::RdpFile || format == MigrateFormat::Remmina ? kMaxProfileSize
                                                                                : kMaxXmlFileSize;
}

// Reads one file of a known format into `result`; a file that gives nothing
// at all is returned as its own result with the error set.
std::optional<MigrateResult> ReadFile(const QString& path, MigrateFormat format, const QString& group,
                                      const QString& filePassword, MigrateResult& result)
{
    MigrateFileBytes file = ReadMigrateFile(path, MaxSizeOf(format));
    if (file.problem != MigrateProblem::None) {
        MigrateResult failed;
        failed.format = format;
        failed.Fail(file.problem, MigrateProblemText(file.problem) + u'。');
        return failed;
    }
    const QFileInfo info(path);
    switch (format) {
    case MigrateFormat::RdpFile:
        RdpFileReader::ReadText(DecodeImportText(file.bytes), info.completeBaseName(), group, result);
        return std::nullopt;
    case MigrateFormat::Remmina:
        RemminaReader::ReadText(DecodeImportText(file.bytes), info.fileName(), result);
        return std::nullopt;
    case MigrateFormat::Mremoteng:
    case MigrateFormat::Rdg:
        // RDCMan files are XML too; a renamed one is still recognised.
        if (format == MigrateFormat::Rdg || file.bytes.left(4096).contains("<RDCMan"))
            return RdgReader::ReadBytes(file.bytes);
        return MremotengReader::ReadBytes(file.bytes, filePassword);
    case MigrateFormat::Unknown:
        break;
    }
    return std::nullopt;
}

// Adds what a file of several gave; one that failed is listed as skipped.
void Take(const QString& path, MigrateResult file, MigrateResult& result)
{
    if (!file.error.isEmpty())
        result.Skip(QFileInfo(path).fileName(), file.error);
    result.Merge(std::move(file));
}

void ReadFolder(const QString& path, MigrateResult& result)
{
    const QDir dir(path);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.rdp"), QStringLiteral("*.RDP"), QStringLiteral("*.remmina")},
                          QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty()) {
        result.Skip(dir.dirName(), QStringLiteral("文件夹里没有 .rdp 或 .remmina 文件"));
        return;
    }
    int taken = 0;
    for (const QFileInfo& file : files) {
        if (++taken > kMaxFolderFiles)
            break;
        if (auto failed = ReadFile(file.filePath(), FormatOfName(file.filePath()), dir.dirName(), {}, result))
            Take(file.filePath(), std::move(*failed), result);
    }
}

} // namespace

bool MigrateFiles::IsMigratePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    return FormatOfName(path) != MigrateFormat::Unknown;
}

MigrateResult MigrateFiles::Read(const QStringList& paths, const QString& filePassword)
{
    MigrateResult result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            if (result.format == MigrateFormat::Unknown)
                result.format = MigrateFormat::RdpFile;
            ReadFolder(path, result);
            continue;
        }
        const MigrateFormat format = FormatOfName(path);
        if (format == MigrateFormat::Unknown) {
            if (paths.size() == 1)
                result.Fail(
                    MigrateProblem::UnknownType,
                    QStringLiteral(
                        "不认识这种文件，请选择 .rdp、.remmina、.rdg 或 mRemoteNG 的 confCons.xml 文件。"));
            else
                result.Skip(info.fileName(), MigrateProblemText(MigrateProblem::UnknownType));
            continue;
        }
        std::optional<MigrateResult> own =
            ReadFile(path, format, RdpFileReader::LooseFilesGroup(), filePassword, result);
        if (!own) {
            if (result.format == MigrateFormat::Unknown)
                result.format = format;
            continue;
        }
        if (paths.size() == 1)
            return std::move(*own);
        if (result.format == MigrateFormat::Unknown)
            result.format = own->format;
        Take(path, std::move(*own), result);
    }
    return result;
}
