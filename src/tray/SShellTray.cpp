/*
 * A window element that owns one notification-area icon. Form attributes set the icon list
 * (icons), the tooltip (tip) and the starting icon index (deficoidx). Nothing reaches the tray
 * until OnInitFinished creates the SShellTrayMsgWnd and adds the icon. That helper reports mouse
 * activity back through OnTrayNotify, which turns it into a kTrayNotify event. shownIcon_ and tip_
 * are kept so that OnTaskbarCreated can add the same icon and tip again, and the destructor
 * removes the icon.
 */
#include "tray/SShellTray.h"

#include "toolkit/SApplication.h"
#include "tray/SShellTrayMsgWnd.h"

using namespace toolkit;

namespace {
// Attribute names match without regard to case, so "TIP" is handled like "tip".
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The notification area keeps at most kMaxTipLength characters; a longer tip
// is cut there, never inside a surrogate pair.
QString FitTip(QString tip)
{
    if (tip.size() <= SShellTray::kMaxTipLength)
        return tip;
    qsizetype length = SShellTray::kMaxTipLength;
    // If the last kept unit is a high surrogate, one more unit is dropped, so the pair goes whole
    // and the tip ends one unit short of the limit.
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
    if (msgWnd_) {
        msgWnd_->Delete();
        icons_.clear();
        msgWnd_.reset();
    }
}

bool SShellTray::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "icons")) {
        LoadIcons(value);
        return true;
    }
    if (Is(name, "tip")) {
        SetTip(value);
        return true;
    }
    if (Is(name, "deficoidx")) {
        bool ok = false;
        // Surrounding spaces are ignored. A non-number makes SetAttribute return false and keeps
        // the previous index; the range is checked only in OnInitFinished.
        const int index = value.trimmed().toInt(&ok);
        if (!ok)
            return false;
        defaultIconIndex_ = index;
        return true;
    }
    // Any other attribute goes to the base window.
    return SWindow::SetAttribute(name, value, loading);
}

void SShellTray::LoadIcons(const QString& value)
{
    // Each icons value replaces the whole list. A reference that loads as a null icon is dropped,
    // so indices count only loaded icons: for "a;missing;b", b is index 1. With no application the
    // list stays empty.
    icons_.clear();
    SApplication* app = SApplication::Instance();
    if (!app)
        return;
    for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
        const QString ref = part.trimmed();
        if (ref.isEmpty())
            continue;
        QIcon icon = app->LoadIcon(ref);
        if (!icon.isNull())
            icons_.append(std::move(icon));
    }
}

void SShellTray::SetTip(const QString& value)
{
    // Text() is applied before the length cut. The live icon is updated only once it has been
    // added; before that the tip waits for the Add in OnInitFinished.
    tip_ = FitTip(Text(value));
    if (msgWnd_ && msgWnd_->IsAdded())
        msgWnd_->ModifyTip(tip_);
}

void SShellTray::OnInitFinished()
{
    SWindow::OnInitFinished();
    // Runs once: a later call keeps the existing helper and icon.
    if (msgWnd_)
        return;
    msgWnd_ = std::make_unique<SShellTrayMsgWnd>(*this);
    // An out-of-range deficoidx falls back to 0, e.g. 5 with three icons shows the first icon.
    if (defaultIconIndex_ < 0 || defaultIconIndex_ >= icons_.size())
        defaultIconIndex_ = 0;
    if (!icons_.isEmpty()) {
        shownIcon_ = icons_.at(defaultIconIndex_);
    } else if (SApplication* app = SApplication::Instance()) {
        shownIcon_ = app->LoadIcon(QStringLiteral("ICON_LOGO:16"));
    }
    msgWnd_->Add(shownIcon_, tip_);
}

void SShellTray::OnTrayNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The callback message, the icon id and the mouse message travel in the event's message,
    // wParam and lParam fields.
    SEvent event = MakeEvent(evt::kTrayNotify);
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    FireEvent(event);
}

void SShellTray::OnTaskbarCreated()
{
    // Only an icon that is currently added is shown again; before the first Add, or after Delete,
    // nothing happens.
    if (msgWnd_ && msgWnd_->IsAdded())
        msgWnd_->Add(shownIcon_, tip_);
}

bool RegisterShellTray(SApplication& app)
{
    // Registers SShellTray under kClassName with "window" as the second name, and returns the
    // registration's result.
    return app.RegisterWindowClass<SShellTray>(QLatin1String(SShellTray::kClassName),
                                               QStringLiteral("window"));
}
