#pragma once

#include <QStringView>

// Every section, key and default of config.ini, in one place.
namespace settings {

struct SettingKey
{
    QStringView section;
    QStringView key;
};

namespace keys {
inline constexpr SettingKey kIsMax{u"syset", u"ismax"};
inline constexpr SettingKey kWindowRect{u"syset", u"rcwnd"};
inline constexpr SettingKey kMode{u"syset", u"mode"};
inline constexpr SettingKey kWindowHandle{u"syset", u"wnd"};
inline constexpr SettingKey kRdpWidth{u"rdpset", u"width"};
inline constexpr SettingKey kRdpHeight{u"rdpset", u"height"};
inline constexpr SettingKey kRdpConfig{u"rdpset", u"config"};
inline constexpr SettingKey kRememberAccount{u"rdpset", u"isrememberaccount"};
inline constexpr SettingKey kLastAccount{u"rdpset", u"lastaccount"};
inline constexpr SettingKey kExitType{u"sysexit", u"type"};
inline constexpr SettingKey kAskOnExit{u"sysexit", u"isask"};
inline constexpr SettingKey kToolbarLeft{u"fullset", u"left"};
inline constexpr SettingKey kToolbarWidth{u"fullset", u"width"};
inline constexpr SettingKey kListWidth{u"svrtree", u"width"};
inline constexpr SettingKey kListAlpha{u"svrtree", u"alpha"};
inline constexpr SettingKey kListPinned{u"svrtree", u"expand"};
// The text the database key is derived from; only read, never written by us.
inline constexpr SettingKey kStoreKey{u"store", u"key"};
// Set once the desktop keyring was offered for the saved passwords.
inline constexpr SettingKey kKeyringOffered{u"store", u"keyringoffered"};
} // namespace keys

struct IniRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const IniRect&, const IniRect&) = default;
};

namespace defaults {
inline constexpr bool kIsMax = true;
inline constexpr IniRect kWindowRect{0, 0, 680, 620};
inline constexpr int kMode = 0;
inline constexpr int kRdpWidth = 0;
inline constexpr int kRdpHeight = 0;
inline constexpr unsigned kRdpConfigConstructed = 4; // before loading
inline constexpr unsigned kRdpConfig = 112;          // missing or empty at load time
inline constexpr bool kRememberAccount = true;
inline constexpr char16_t kLastAccount[] = u"administrator";
inline constexpr int kExitType = 0;
inline constexpr bool kAskOnExit = true;
inline constexpr int kToolbarLeft = -65535;
inline constexpr int kToolbarWidth = -1;
inline constexpr int kListWidth = 200;
inline constexpr int kListAlpha = 90;
inline constexpr bool kListPinned = false;
inline constexpr bool kKeyringOffered = false;
inline constexpr char16_t kStoreKey[] = u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H";
} // namespace defaults

} // namespace settings
