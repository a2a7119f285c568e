/*
 * Holds each setting of the settings file in a member, starts it at a built-in default, then fills
 * it from the file through the CIniHelper getters. Init must run first, since it sets the file
 * path that every read and write needs. Load re-reads the file and overwrites the members, while
 * the write methods go straight to the file and leave the members as they are. The window
 * rectangle travels as a fixed hex text made by FormatRect and checked by ParseRect, and
 * GetWindowHandle always re-reads the file.
 */
#include "settings/CIniDriver.h"

#include "platform/PrivateFolder.h"
#include "shell/AppNames.h"

#include <array>
#include <cstdint>
#include <cstring>

using namespace settings;

// rdpConfig starts at kRdpConfigConstructed (4) here, while Load falls back to kRdpConfig (112)
// for a missing or empty value, so the value seen depends on whether Load has run.
CIniDriver::CIniDriver()
    : isMax(defaults::kIsMax), windowRect(defaults::kWindowRect), mode(defaults::kMode),
      rdpWidth(defaults::kRdpWidth), rdpHeight(defaults::kRdpHeight),
      rdpConfig(defaults::kRdpConfigConstructed), rememberAccount(defaults::kRememberAccount),
      lastAccount(QString::fromUtf16(defaults::kLastAccount)), exitType(defaults::kExitType),
      askOnExit(defaults::kAskOnExit), toolbarLeft(defaults::kToolbarLeft),
      toolbarWidth(defaults::kToolbarWidth), listWidth(defaults::kListWidth), listAlpha(defaults::kListAlpha),
      listPinned(defaults::kListPinned), storeKey(QString::fromUtf16(defaults::kStoreKey)),
      keyringOffered(defaults::kKeyringOffered)
{}

void CIniDriver::Init(const QString& executableFolder)
{
    // The data folder is created before the path is set, so that the file below it can be written;
    // the path is executableFolder, the data folder name, then the settings file name.
    const QString folder = executableFolder + u'/' + QString::fromUtf16(shell::kDataFolderName);
    platform::MakePrivateFolder(folder);
    SetFilePath(folder + u'/' + QString::fromUtf16(shell::kSettingsFileName));
    // Runs before Load, so the first lookup reads the file only after this clean-up.
    platform::IniFile(FilePath()).RemoveStaleTemporaries();
    Load();
}

void CIniDriver::Load()
{
    // Dropping the kept text makes Load read the file from disk again even when an earlier lookup
    // cached it; the getters below then share that one read.
    Reload();
    // A missing or malformed rectangle leaves windowRect as it was instead of resetting it to the
    // default.
    if (std::optional<IniRect> rect = ParseRect(ReadText(keys::kWindowRect.section, keys::kWindowRect.key)))
        windowRect = *rect;
    isMax = GetBool(keys::kIsMax.section, keys::kIsMax.key, defaults::kIsMax);
    mode = GetInt(keys::kMode.section, keys::kMode.key, defaults::kMode);
    rdpWidth = GetInt(keys::kRdpWidth.section, keys::kRdpWidth.key, defaults::kRdpWidth);
    rdpHeight = GetInt(keys::kRdpHeight.section, keys::kRdpHeight.key, defaults::kRdpHeight);
    // The text is parsed as an int and then cast, so a stored "-1" becomes 4294967295.
    rdpConfig = static_cast<unsigned>(
        GetInt(keys::kRdpConfig.section, keys::kRdpConfig.key, static_cast<int>(defaults::kRdpConfig)));
    rememberAccount =
        GetBool(keys::kRememberAccount.section, keys::kRememberAccount.key, defaults::kRememberAccount);
    lastAccount = GetString(keys::kLastAccount.section, keys::kLastAccount.key, defaults::kLastAccount);
    exitType = GetInt(keys::kExitType.section, keys::kExitType.key, defaults::kExitType);
    askOnExit = GetBool(keys::kAskOnExit.section, keys::kAskOnExit.key, defaults::kAskOnExit);
    toolbarLeft = GetInt(keys::kToolbarLeft.section, keys::kToolbarLeft.key, defaults::kToolbarLeft);
    toolbarWidth = GetInt(keys::kToolbarWidth.section, keys::kToolbarWidth.key, defaults::kToolbarWidth);
    listWidth = GetInt(keys::kListWidth.section, keys::kListWidth.key, defaults::kListWidth);
    listAlpha = GetInt(keys::kListAlpha.section, keys::kListAlpha.key, defaults::kListAlpha);
    listPinned = GetBool(keys::kListPinned.section, keys::kListPinned.key, defaults::kListPinned);
    keyringOffered =
        GetBool(keys::kKeyringOffered.section, keys::kKeyringOffered.key, defaults::kKeyringOffered);
    // The built-in text is used whenever the read gives an empty string, whether the key is
    // missing or present but empty.
    storeKey = ReadText(keys::kStoreKey.section, keys::kStoreKey.key);
    if (storeKey.isEmpty())
        storeKey = QString::fromUtf16(defaults::kStoreKey);
}

bool CIniDriver::WriteConfig(unsigned value) const
{
    // Only the file changes; the rdpConfig member keeps its value until the next Load.
    return WriteString(keys::kRdpConfig.section, keys::kRdpConfig.key, QString::number(value));
}

bool CIniDriver::WriteWindowHandle(long long handle) const
{
    return WriteString(keys::kWindowHandle.section, keys::kWindowHandle.key, QString::number(handle));
}

long long CIniDriver::GetWindowHandle() const
{
    // The running instance writes it after this one loaded: ask the file.
    Reload();
    // 0 when the key is missing or its value is empty.
    return GetInt64(keys::kWindowHandle.section, keys::kWindowHandle.key, 0);
}

bool CIniDriver::WriteRect(QStringView section, QStringView key, const IniRect& rect) const
{
    return WriteString(section, key, FormatRect(rect));
}

QString CIniDriver::FormatRect(const IniRect& rect)
{
    // Each value goes out as four bytes, low byte first, two hex digits per byte: right = 680
    // (0x2A8) gives bytes A8 02 00 00 and text "A8020000"; a negative value passes through the
    // uint32 cast, so -1 gives "FFFFFFFF".
    std::array<std::int32_t, 4> values{rect.left, rect.top, rect.right, rect.bottom};
    QByteArray bytes(sizeof values, Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto v = static_cast<std::uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<qsizetype>(i * 4 + b)] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::optional<IniRect> CIniDriver::ParseRect(QStringView text)
{
    // QChar::isDigit also accepts digits of other scripts, hence the second check that keeps only
    // ASCII; any other character rejects the whole text.
    for (QChar c : text) {
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return std::nullopt;
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    // An odd last digit is ignored; digits beyond 32 are too.
    if (text.size() / 2 < 16)
        return std::nullopt;
    // Only the first 32 digits are decoded, giving the 16 bytes read below; empty text or 31
    // digits (15 pairs) was already rejected above.
    const QByteArray bytes = QByteArray::fromHex(text.left(32).toLatin1());
    std::array<std::int32_t, 4> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<std::uint32_t>(
                     static_cast<unsigned char>(bytes[static_cast<qsizetype>(i * 4 + b)]))
                 << (8 * b);
        // The cast back restores the sign: "FFFFFFFF" decodes to -1.
        values[i] = static_cast<std::int32_t>(v);
    }
    return IniRect{values[0], values[1], values[2], values[3]};
}
