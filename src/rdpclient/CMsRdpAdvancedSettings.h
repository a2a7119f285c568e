#pragma once

#include "rdpclient/RdpConnectionSettings.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace rdpclient {

// The control's advanced settings. Values take effect at the next Connect,
// except SmartSizing, which the picture follows at once.
class CMsRdpAdvancedSettings
{
public:
    CMsRdpAdvancedSettings(RdpConnectionSettings& settings, std::function<void()> smartSizingChanged);

    void put_ClearTextPassword(const QString& password);
    void put_CachePersistenceActive(int active);
    void put_RedirectDrives(bool redirect);
    void put_RedirectClipboard(bool redirect);
    void put_AuthenticationLevel(unsigned level);
    void put_EnableCredSspSupport(bool enable);
    void put_SmartSizing(bool smartSizing);
    // 0 plays the sound here, 1 leaves it on the server, 2 plays none;
    // other values are refused.
    bool put_AudioRedirectionMode(int mode);

    bool get_RedirectDrives() const { return m_settings.redirectDrives; }
    bool get_RedirectClipboard() const { return m_settings.redirectClipboard; }
    unsigned get_AuthenticationLevel() const { return unsigned(m_settings.authenticationLevel); }
    bool get_EnableCredSspSupport() const { return m_settings.enableCredSspSupport; }
    bool get_SmartSizing() const { return m_settings.smartSizing; }
    int get_RDPPort() const { return m_settings.port; }

    // A setting by name, names compared without regard to case, as a
    // script sets it ("RDPPort" among them). False for an unknown name or a
    // value of the wrong kind; nothing changes then.
    bool PutProperty(const QString& name, const QVariant& value);

private:
    RdpConnectionSettings& m_settings;
    std::function<void()> m_smartSizingChanged;
};

} // namespace rdpclient
