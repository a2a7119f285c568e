/*
 * Writes script-set options into a RdpConnectionSettings held by reference, so that object must
 * outlive this one. PutProperty matches the name without regard to case and routes the value to
 * the put_ setters. Of these setters, only SmartSizing tells anyone of a change, through the
 * callback given at construction.
 */
#include "rdpclient/CMsRdpAdvancedSettings.h"

#include <algorithm>

namespace rdpclient {

CMsRdpAdvancedSettings::CMsRdpAdvancedSettings(RdpConnectionSettings& settings,
                                               std::function<void()> smartSizingChanged)
    : m_settings(settings), m_smartSizingChanged(std::move(smartSizingChanged))
{}

void CMsRdpAdvancedSettings::put_ClearTextPassword(const QString& password)
{
    m_settings.password = password;
}

void CMsRdpAdvancedSettings::put_CachePersistenceActive(int active)
{
    m_settings.cachePersistenceActive = active != 0;
}

void CMsRdpAdvancedSettings::put_RedirectDrives(bool redirect)
{
    m_settings.redirectDrives = redirect;
}

void CMsRdpAdvancedSettings::put_RedirectClipboard(bool redirect)
{
    m_settings.redirectClipboard = redirect;
}

void CMsRdpAdvancedSettings::put_AuthenticationLevel(unsigned level)
{
    // Levels above 2 are stored as 2, so 5 becomes 2.
    m_settings.authenticationLevel = int(std::min(level, 2u));
}

void CMsRdpAdvancedSettings::put_EnableCredSspSupport(bool enable)
{
    m_settings.enableCredSspSupport = enable;
}

void CMsRdpAdvancedSettings::put_SmartSizing(bool smartSizing)
{
    // Setting the value already held is a no-op and does not fire the callback.
    if (m_settings.smartSizing == smartSizing) {
        return;
    }
    m_settings.smartSizing = smartSizing;
    if (m_smartSizingChanged) {
        m_smartSizingChanged();
    }
}

bool CMsRdpAdvancedSettings::put_AudioRedirectionMode(int mode)
{
    // Only the range from PlayHere to Off is accepted; any other mode leaves the setting as it was
    // and returns false.
    if (mode < int(AudioMode::PlayHere) || mode > int(AudioMode::Off)) {
        return false;
    }
    m_settings.audio = AudioMode(mode);
    return true;
}

bool CMsRdpAdvancedSettings::PutProperty(const QString& name, const QVariant& value)
{
    const auto is = [&name](const char* candidate) {
        return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    };
    bool ok = false;
    if (is("RDPPort")) {
        const int port = value.toInt(&ok);
        if (!ok) {
            return false;
        }
        // Kept as given: Connect refuses a port outside 1..65535 rather
        // than silently using another one.
        m_settings.port = port;
        return true;
    }
    if (is("ClearTextPassword")) {
        if (!value.canConvert<QString>()) {
            return false;
        }
        put_ClearTextPassword(value.toString());
        return true;
    }
    // Every remaining name takes an integer, so a value that does not convert fails here, before
    // the name is even checked.
    const int number = value.toInt(&ok);
    if (!ok) {
        return false;
    }
    if (is("CachePersistenceActive")) {
        put_CachePersistenceActive(number);
    } else if (is("RedirectDrives")) {
        put_RedirectDrives(number != 0);
    } else if (is("RedirectClipboard")) {
        put_RedirectClipboard(number != 0);
    } else if (is("AuthenticationLevel")) {
        // Negatives become 0 before the unsigned cast, so -3 stores 0 instead of wrapping to a
        // huge value that would then clamp to 2.
        put_AuthenticationLevel(unsigned(std::max(number, 0)));
    } else if (is("EnableCredSspSupport")) {
        put_EnableCredSspSupport(number != 0);
    } else if (is("SmartSizing")) {
        put_SmartSizing(number != 0);
    } else if (is("AudioRedirectionMode")) {
        return put_AudioRedirectionMode(number);
    } else {
        return false;
    }
    return true;
}

} // namespace rdpclient
