#include "rdpclient/RdpConnectionSettings.h"

#include "rdpclient/KeyboardLayout.h"

#include <freerdp/locale/keyboard.h>
#include <freerdp/settings.h>

#include <algorithm>

namespace rdpclient {

namespace {

bool SetString(rdpSettings* target, size_t id, const QString& value)
{
    if (value.isEmpty()) {
        return freerdp_settings_set_string(target, id, nullptr);
    }
    return freerdp_settings_set_string(target, id, value.toUtf8().constData());
}

} // namespace

QString RdpConnectionSettings::Problem() const
{
    if (server.trimmed().isEmpty()) {
        return QStringLiteral("no server");
    }
    if (port < 1 || port > 65535) {
        return QStringLiteral("port out of range");
    }
    if (desktopWidth < 1 || desktopHeight < 1) {
        return QStringLiteral("empty desktop");
    }
    if (connectTimeoutMs < 1) {
        return QStringLiteral("no time to connect");
    }
    return {};
}

int ClampDesktopSize(int pixels)
{
    return std::clamp(pixels, RdpConnectionSettings::kMinDesktopSize, RdpConnectionSettings::kMaxDesktopSize);
}

bool ApplyRdpSettings(const RdpConnectionSettings& s, rdpSettings* t)
{
    QString domain;
    QString user = s.userName;
    if (const qsizetype slash = user.indexOf(u'\\'); slash > 0) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    }
    // The Display Control protocol wants even widths; so does the first size.
    const int width = ClampDesktopSize(s.desktopWidth) & ~1;
    const int height = ClampDesktopSize(s.desktopHeight);

    bool ok = SetString(t, FreeRDP_ServerHostname, s.server.trimmed()) &&
              freerdp_settings_set_uint32(t, FreeRDP_ServerPort, static_cast<UINT32>(s.port)) &&
              SetString(t, FreeRDP_Username, user) && SetString(t, FreeRDP_Domain, domain) &&
              SetString(t, FreeRDP_Password, s.password) &&
              freerdp_settings_set_uint32(t, FreeRDP_DesktopWidth, static_cast<UINT32>(width)) &&
              freerdp_settings_set_uint32(t, FreeRDP_DesktopHeight, static_cast<UINT32>(height));

    const bool pipeline = s.graphics != GraphicsPath::Bitmaps;
    const bool h264 = s.graphics == GraphicsPath::PipelineAvc420;
    ok = ok && freerdp_settings_set_uint32(t, FreeRDP_ColorDepth, 32) &&
         freerdp_settings_set_bool(t, FreeRDP_SupportGraphicsPipeline, pipeline ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxH264, h264 ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxAVC444, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxAVC444v2, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxProgressive, pipeline ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxProgressiveV2, pipeline ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxSmallCache, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_GfxThinClient, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_SoftwareGdi, TRUE) &&
         freerdp_settings_set_bool(t, FreeRDP_AsyncInput, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_AsyncUpdate, FALSE);

    // The user's own layout: the server maps the scan codes with it.
    ok = ok && freerdp_settings_set_uint32(t, FreeRDP_KeyboardLayout, LocalKeyboardLayout());

    // Security: TLS, or NLA when asked for. The server is always checked
    // (see the certificate callbacks), whatever level the owner sets: level
    // 0 would mean connecting to anyone. The old RDP security is never
    // offered: FreeRDP checks no certificate under it, so any server at a
    // trusted address could ask for it and receive the password.
    ok = ok && freerdp_settings_set_bool(t, FreeRDP_NlaSecurity, s.enableCredSspSupport ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_TlsSecurity, TRUE) &&
         freerdp_settings_set_bool(t, FreeRDP_RdpSecurity, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_ExtSecurity, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_IgnoreCertificate, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_AutoAcceptCertificate, FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_AutoDenyCertificate, FALSE) &&
         freerdp_settings_set_uint32(t, FreeRDP_AuthenticationLevel,
                                     static_cast<UINT32>(std::max(s.authenticationLevel, 1)));

    ok = ok && freerdp_settings_set_bool(t, FreeRDP_BitmapCachePersistEnabled,
                                         s.cachePersistenceActive ? TRUE : FALSE);

    // Channels: only what the control serves is loaded.
    ok = ok && freerdp_settings_set_bool(t, FreeRDP_RedirectClipboard, s.redirectClipboard ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_RedirectDrives, s.redirectDrives ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_DeviceRedirection, s.redirectDrives ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_SupportDisplayControl, TRUE) &&
         freerdp_settings_set_bool(t, FreeRDP_SupportDynamicChannels, TRUE) &&
         freerdp_settings_set_bool(t, FreeRDP_AudioPlayback, s.audio == AudioMode::PlayHere ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_RemoteConsoleAudio,
                                   s.audio == AudioMode::LeaveOnServer ? TRUE : FALSE) &&
         freerdp_settings_set_bool(t, FreeRDP_AudioCapture, FALSE);

    if (!s.configPath.isEmpty()) {
        ok = ok && SetString(t, FreeRDP_ConfigPath, s.configPath);
    }
    return ok;
}

} // namespace rdpclient
