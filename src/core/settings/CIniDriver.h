#pragma once

#include "settings/CIniHelper.h"
#include "settings/SettingKeys.h"

#include <QString>

#include <optional>

// Every setting of config.ini in memory with its default. Values are read
// from the file once at start-up; afterwards the in-memory values are read
// and each change is written through to the file at once.
class CIniDriver : public CIniHelper
{
public:
    CIniDriver();

    // Builds "<folder>/dkdata/config.ini" (creating the folder) and loads.
    void Init(const QString& executableFolder);
    void Load();

    bool WriteConfig(unsigned value) const;
    bool WriteWindowHandle(long long handle) const;
    long long GetWindowHandle() const;
    bool WriteRect(QStringView section, QStringView key, const settings::IniRect& rect) const;

    // The text forms of the window rectangle: 32 upper-case hex digits, the
    // four 32-bit little-endian values of left, top, right, bottom.
    static QString FormatRect(const settings::IniRect& rect);
    static std::optional<settings::IniRect> ParseRect(QStringView text);

    bool isMax;
    settings::IniRect windowRect;
    int mode;
    int rdpWidth;
    int rdpHeight;
    unsigned rdpConfig;
    bool rememberAccount;
    QString lastAccount;
    int exitType;
    bool askOnExit;
    int toolbarLeft;
    int toolbarWidth;
    int listWidth;
    int listAlpha;
    bool listPinned;
    // The text the database key is derived from ([store] key).
    QString storeKey;
    // Whether the desktop keyring was offered for the saved passwords ([store] keyringoffered).
    bool keyringOffered;
};
