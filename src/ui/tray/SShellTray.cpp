/*
 * Implements the notification-area element. Attributes give it a list of icons, a tip and a
 * default icon index. After initialisation it creates the message window that puts the chosen icon
 * into the tray. The message window calls back through IShellTrayListener: activations become a
 * kTrayNotify event fired on the element, and a reappearing tray host is given the same icon and
 * tip again.
 */
#include "tray/SShellTray.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrTable.h"
#include "tray/SShellTrayMsgWnd.h"

using namespace toolkit;

namespace {
// The notification area keeps at most kMaxTipLength characters; a longer tip
// is cut there, never inside a surrogate pair.
QString FitTip(QString tip)
{
    if (tip.size() <= SShellTray::kMaxTipLength)
        return tip;
    qsizetype length = SShellTray::kMaxTipLength;
    // Example: a 130-character tip whose 127th character is a high surrogate is cut to 126, so the
    // pair is dropped whole.
    if (tip.at(length - 1).isHighSurrogate())
        --length;
    tip.truncate(length);
    return tip;
}
} // namespace

SShellTray::SShellTray() = default;

SShellTray::~SShellTray()
{
    // The icon leaves the notification area with its element.
    if (m_msgWnd) {
        // Takes the icon out while the message window still exists, then drops the icons before
        // releasing the window.
        m_msgWnd->Delete();
        m_icons.clear();
        m_msgWnd.reset();
    }
}

bool SShellTray::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SShellTray;
    using C = const SAttrCall&;
    // Built once for all instances; any attribute not in it goes on to SWindow.
    static const SAttrTable<SShellTray> table{
        {{"icons"},
         [](T& t, C c) {
             t.LoadIcons(c.value);
             return true;
         }},
        {{"tip"},
         [](T& t, C c) {
             t.SetTip(c.value);
             return true;
         }},
        // A plain decimal index.
        {{"deficoidx"},
         [](T& t, C c) {
             bool ok = false;
             // Surrounding spaces are allowed; a non-number is rejected and keeps the previous
             // index, which OnInitFinished checks against the icon list.
             const int index = c.value.trimmed().toInt(&ok);
             if (ok)
                 t.m_defaultIconIndex = index;
             return ok;
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SWindow::SetAttribute(name, value, loading);
}

void SShellTray::LoadIcons(const QString& value)
{
    // A new value replaces the whole list, even when none of its icons load.
    m_icons.clear();
    SApplication* app = SApplication::Instance();
    if (!app)
        return;
    // References are separated by semicolons; empty entries and icons that fail to load are
    // skipped, so indices count only the loaded icons.
    for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
        const QString ref = part.trimmed();
        if (ref.isEmpty())
            continue;
        QIcon icon = app->LoadIcon(ref);
        if (!icon.isNull())
            m_icons.append(std::move(icon));
    }
}

void SShellTray::SetTip(const QString& value)
{
    // The tray is updated only once the icon has been added; before that, Add picks up m_tip.
    m_tip = FitTip(Text(value));
    if (m_msgWnd && m_msgWnd->IsAdded())
        m_msgWnd->ModifyTip(m_tip);
}

void SShellTray::OnInitFinished()
{
    SWindow::OnInitFinished();
    // Runs once: a later call leaves the existing message window alone.
    if (m_msgWnd)
        return;
    m_msgWnd = std::make_unique<SShellTrayMsgWnd>(*this);
    // An index outside the loaded icons falls back to 0.
    if (m_defaultIconIndex < 0 || m_defaultIconIndex >= m_icons.size())
        m_defaultIconIndex = 0;
    if (!m_icons.isEmpty()) {
        m_shownIcon = m_icons.at(m_defaultIconIndex);
    } else if (SApplication* app = SApplication::Instance()) {
        // With no icons loaded, the application's logo resource is shown instead.
        m_shownIcon = app->LoadIcon(QStringLiteral("ICON_LOGO:16"));
    }
    m_msgWnd->Add(m_shownIcon, m_tip);
}

void SShellTray::OnTrayNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    SEvent event = MakeEvent(evt::kTrayNotify);
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    FireEvent(event);
}

void SShellTray::OnTaskbarCreated()
{
    // Only an icon that was added is handed to the new host.
    if (m_msgWnd && m_msgWnd->IsAdded())
        m_msgWnd->Add(m_shownIcon, m_tip);
}

bool RegisterShellTray(SApplication& app)
{
    return app.RegisterWindowClass<SShellTray>(QLatin1String(SShellTray::kClassName),
                                               QStringLiteral("window"));
}
