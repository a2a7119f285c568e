/*
 * Holds the server form's logic apart from the window. It finds elements by name, fills the group
 * and resolution lists, and shows either a stored server or defaults from settings. It reacts to
 * resolution changes and icon hovers, and on Save it validates the fields, packs the display
 * choices into one config bit set, writes them to settings and inserts or updates the server. The
 * constructor records each screen's size, and Bind must run before anything else, since later
 * steps use m_host and the element pointers, each of which may be null. When a shared store
 * refuses a change, the form reloads the stored server and shows the refusal for longer.
 */
#include "dialogs/CServerEditDriver.h"

#include "dialogs/CToastWnd.h"
#include "dialogs/CToolTipDlg.h"
#include "dialogs/DialogText.h"
#include "settings/CIniDriver.h"
#include "store/IServerStore.h"
#include "toolkit/SButton.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STabCtrl.h"

#include <QGuiApplication>
#include <QScreen>

#include <fmt/format.h>

using namespace toolkit;

namespace {

struct Explanation
{
    const char16_t* icon;
    const char16_t* text;
};

// Pairs each icon's element name with the tip shown on hover. The dialog also subscribes to the
// names in this table, so a new row is both wired and explained.
const Explanation kExplanations[] = {
    {u"img_serverdeskzoomequal", u"等比缩小：当画面尺寸超过显示区域时，按比例缩小整个画面以适应显示区域。此模"
                                 u"式下画面完整可见，但可能导致细节模糊。"},
    {u"img_serverdeskzoomtitl",
     u"自动平铺：当画面大于显示区域时进行缩小以适应显示区域；当画面小于显示区域时保持原始大小。"
     u"此模式下大图会被强制缩小以填满显示区域，可能会出现画面变形和模糊现象。"},
    {u"img_serverdeskzoomno", u"原始大小：保持画面原始尺寸不变。当画面超出显示区域时，可通过滚动条查看完整内"
                              u"容。此模式下画面细节清晰，但需要滚动操作。"},
    {u"img_serverdeskrealtime", u"实时自适应分辨率：当远程画面窗口大小发生变化时，将自动实时调整远程分辨率；"
                                u"部分系统若不支持动态分辨率，可手动重新连接后生效。"},
    {u"img_serverdeskfixed",
     u"原始大小：保持远程桌面分辨率与连接时一致；当画面超出显示区域时，可通过滚动条查看完整内容。"
     u"此模式下画面细节清晰，但需要滚动操作。"},
};

// Tips are placed this many pixels left of the icon's left edge.
constexpr int kTooltipLeftShift = 40;

// Null for a missing element or for one whose widget is not a QLineEdit, so callers simply skip
// it.
QLineEdit* LineEdit(SElement* element)
{
    return element ? dynamic_cast<QLineEdit*>(element->Widget()) : nullptr;
}

} // namespace

CServerEditDriver::CServerEditDriver(CIniDriver& settings, IServerStore& db, const GroupTable& groups,
                                     HTreeItem targetItem, int origin)
    : m_settings(settings), m_db(db), m_groups(groups), m_targetItem(targetItem), m_origin(origin)
{
    // Sizes are kept in device pixels while the top-left stays logical: a 1920x1080 screen at
    // ratio 1.5 is recorded as 2880x1620.
    for (QScreen* screen : QGuiApplication::screens())
        m_screens.append(
            QRect(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio()));
}

// Exact, case-sensitive match on the name. An unknown name gives an empty string, which
// OnIconHover treats as nothing to show.
QString CServerEditDriver::ExplanationOf(QStringView iconName)
{
    for (const Explanation& e : kExplanations) {
        if (iconName == QStringView(e.icon))
            return QString::fromUtf16(e.text);
    }
    return {};
}

QStringList CServerEditDriver::IconNames()
{
    QStringList names;
    for (const Explanation& e : kExplanations)
        names << QString::fromUtf16(e.icon);
    return names;
}

// Adaptive mode carries only its real-time or on-connect bit, and the scale choices are ignored.
// Otherwise custom joins one scale bit, where tile beats actual size and proportional is the
// default. E.g. (false, x, true, false, true, false) gives kCustomResolution | kScaleActualSize.
// Drive redirection is added in either case.
std::int64_t CServerEditDriver::ComposeConfig(bool adaptive, bool realTime, bool custom, bool tile,
                                              bool actualSize, bool redirectDrives)
{
    using namespace ServerConfig;
    std::int64_t config = 0;
    if (adaptive)
        config = kAdaptive | (realTime ? kAdaptiveRealTime : kAdaptiveOnConnect);
    else
        config = (custom ? kCustomResolution : 0) | (tile         ? kScaleTile
                                                     : actualSize ? kScaleActualSize
                                                                  : kScaleProportional);
    if (redirectDrives)
        config |= kRedirectDrives;
    return config;
}

void CServerEditDriver::FindElements()
{
    auto find = [this](const char* name) {
        return m_host->FindChildByName(QLatin1String(name));
    };
    auto button = [this](const char* name) {
        return m_host->FindChildByName2<SButton>(QLatin1String(name));
    };
    m_title = find("tt_title");
    m_group = m_host->FindChildByName2<SComboBox>(QStringLiteral("cbx_group"));
    m_name = find("edit_servername");
    m_ip = find("edit_serverip");
    m_port = find("edit_serverport");
    m_account = find("edit_serveraccount");
    m_password = find("edit_serverpassword");
    m_size = m_host->FindChildByName2<SComboBox>(QStringLiteral("cbx_serversize"));
    m_width = find("edit_serverwidth");
    m_height = find("edit_serverheight");
    m_zoomEqual = button("radio_serverdeskzoomequal");
    m_zoomTile = button("radio_serverdeskzoomtitl");
    m_zoomNone = button("radio_serverdeskzoomno");
    m_realTime = button("radio_serverdeskrealtime");
    m_fixed = button("radio_serverdeskfixed");
    m_redirectDrives = button("check_redirectdrives");
    m_rememberAccount = button("check_rememberaccount");
    m_resolutionPages = m_host->FindChildByName2<STabCtrl>(QStringLiteral("tab_resolution"));
}

void CServerEditDriver::Bind(SHostWnd* host)
{
    m_host = host;
    FindElements();
    // A screen replaces the maximum only if it is at least as large in both width and height. With
    // 2560x1440 already held, a 3440x1080 screen is passed over.
    for (const QRect& screen : std::as_const(m_screens)) {
        if (screen.width() >= m_maxWidth && screen.height() >= m_maxHeight) {
            m_maxWidth = screen.width();
            m_maxHeight = screen.height();
        }
    }
    // Order matters: FillResolutions filters presets by the maximum just found, and
    // SelectInitialResolution picks from the filled list.
    FillGroups();
    FillResolutions();
    SelectInitialResolution();

    const bool existing = m_record.id > 0;
    // Read after SelectInitialResolution, so for a new server it follows the selection made from
    // settings.
    const bool adaptivePage = m_size && m_size->GetCurSel() == 0;
    if (existing) {
        if (m_title)
            m_title->SetWindowText(QStringLiteral("修改服务器"));
        ShowRecord();
        if (m_rememberAccount)
            m_rememberAccount->SetCheck(m_settings.rememberAccount);
    } else {
        // A new server takes its radios, drive redirection and, if remembered, the account from
        // the last saved choices.
        const auto config = static_cast<std::int64_t>(m_settings.rdpConfig);
        ApplyRadios(config, adaptivePage);
        if (m_redirectDrives)
            m_redirectDrives->SetCheck(config & ServerConfig::kRedirectDrives);
        if (m_settings.rememberAccount) {
            if (m_account)
                m_account->SetWindowText(m_settings.lastAccount);
            if (m_rememberAccount)
                m_rememberAccount->SetCheck(true);
        } else if (m_rememberAccount) {
            m_rememberAccount->SetCheck(false);
        }
    }
    if (m_name)
        m_name->Widget()->setFocus();
}

void CServerEditDriver::ShowRecord()
{
    if (m_name)
        m_name->SetWindowText(m_record.name);
    if (m_ip)
        m_ip->SetWindowText(m_record.ip);
    if (m_port)
        m_port->SetWindowText(QString::number(m_record.port));
    if (m_account)
        m_account->SetWindowText(m_record.account);
    if (m_password)
        m_password->SetWindowText(m_record.password);
    // Both radio groups reflect the record, whichever page shows.
    ApplyRadios(m_record.config, true);
    ApplyRadios(m_record.config, false);
    if (m_redirectDrives)
        m_redirectDrives->SetCheck(m_record.config & ServerConfig::kRedirectDrives);
}

void CServerEditDriver::ShowStoredNow()
{
    // Used after a refusal; if the server can no longer be read, the form is left as it is.
    const std::optional<tagServerItem> stored = m_db.ReadServerAgain(m_record.id);
    if (!stored)
        return;
    // The account and password are this user's own: they stay as typed.
    const QString account = m_record.account, password = m_record.password;
    // The stored fields replace the record's; the group combo and the record's tree and list items
    // then follow the stored group, before the size and fields are shown again.
    AssignStoredFields(m_record, *stored);
    m_record.account = account;
    m_record.password = password;
    if (m_group) {
        // Every item is checked with no early exit, so if several match, the last one is selected;
        // if none matches, the selection is kept.
        for (int i = 0; i < m_group->GetCount(); ++i) {
            auto group = m_groups.find(m_group->GetItemData(i));
            if (group != m_groups.end() && group->second.id == m_record.gid) {
                m_group->SetCurSel(i);
                m_record.groupTreeItem = group->second.treeItem;
                m_record.groupListItem = group->second.listItem;
            }
        }
    }
    SelectInitialResolution();
    ShowRecord();
}

void CServerEditDriver::FillGroups()
{
    if (!m_group)
        return;
    m_group->ResetContent();
    // Falls back to the first group offered when none matches m_targetItem. m_origin decides
    // whether the target is compared with a group's list item or its tree item, and -1 clears the
    // selection when the store has no groups.
    int select = 0;
    for (const auto& [key, group] : m_groups) {
        // A server stays in its store: the groups of other stores are not offered.
        if (group.store != m_db.Id())
            continue;
        const int index = m_group->AddItem(group.name, static_cast<quintptr>(key));
        const HTreeItem item = m_origin == FromServerList ? group.listItem : group.treeItem;
        if (m_targetItem != 0 && item == m_targetItem)
            select = index;
    }
    m_group->SetCurSel(m_group->GetCount() > 0 ? select : -1);
}

void CServerEditDriver::FillResolutions()
{
    if (!m_size)
        return;
    m_size->ResetContent();
    // Items 0 and 1 are always adaptive and custom, and later code relies on these positions.
    // Their data goes through qintptr so a signed value survives. Presets carry their index in
    // kResolutionPresets and are listed only if they fit the largest screen, e.g. no 2560x1440
    // preset under a 1920x1080 maximum.
    m_size->AddItem(QStringLiteral("自适应窗口"), static_cast<quintptr>(static_cast<qintptr>(kAdaptiveItem)));
    m_size->AddItem(QStringLiteral("自定义"), static_cast<quintptr>(static_cast<qintptr>(kCustomItem)));
    for (size_t i = 0; i < kResolutionPresets.size(); ++i) {
        const ResolutionPreset& p = kResolutionPresets[i];
        if (p.width <= m_maxWidth && p.height <= m_maxHeight)
            m_size->AddItem(QString::fromStdString(fmt::format("{0}*{1}", p.width, p.height)), i);
    }
}

void CServerEditDriver::SelectInitialResolution()
{
    if (!m_size)
        return;
    const bool existing = m_record.id > 0;
    const int width = existing ? m_record.width : m_settings.rdpWidth;
    const int height = existing ? m_record.height : m_settings.rdpHeight;
    const std::int64_t config = existing ? m_record.config : static_cast<std::int64_t>(m_settings.rdpConfig);
    int select = 0;
    // Adaptive selects item 0 and custom item 1; otherwise the presets are searched for the exact
    // size. A size that is not listed, or was filtered out, leaves item 0 selected.
    if (config & ServerConfig::kAdaptive) {
        select = 0;
    } else if (config & ServerConfig::kCustomResolution) {
        select = 1;
    } else {
        for (int i = 2; i < m_size->GetCount(); ++i) {
            // From index 2 on, the item data is a preset index set by FillResolutions.
            const ResolutionPreset& p = kResolutionPresets[m_size->GetItemData(i)];
            if (p.width == width && p.height == height) {
                select = i;
                break;
            }
        }
    }
    m_size->SetCurSel(select);
    if (select == 0) {
        // -1 in both edits marks the adaptive size.
        SetSizeEdits(QStringLiteral("-1"), QStringLiteral("-1"), true);
        ShowResolutionPage(true);
    } else if (select == 1) {
        SetSizeEdits(QString::number(width), QString::number(height), true);
        ShowResolutionPage(false);
    } else {
        const ResolutionPreset& p = kResolutionPresets[m_size->GetItemData(select)];
        SetSizeEdits(QString::number(p.width), QString::number(p.height), false);
        ShowResolutionPage(false);
    }
}

void CServerEditDriver::SetSizeEdits(const QString& width, const QString& height, bool editable)
{
    for (auto [element, text] : {std::pair{m_width, width}, std::pair{m_height, height}}) {
        if (QLineEdit* edit = LineEdit(element)) {
            edit->setText(text);
            edit->setReadOnly(!editable);
        }
    }
    // The width and height row is only of use for a custom size: show it then.
    if (m_width && m_size) {
        // The row is the edit's parent widget when that is an element. It is visible only while
        // item 1, custom, is selected, so presets and adaptive hide it.
        if (auto* row = dynamic_cast<SElement*>(m_width->Widget()->parentWidget()))
            row->SetVisible(m_size->GetCurSel() == 1);
    }
}

void CServerEditDriver::ShowResolutionPage(bool adaptive)
{
    // Page 1 is shown for adaptive, and page 0 for every fixed or custom size.
    if (m_resolutionPages)
        m_resolutionPages->SetCurSel(adaptive ? 1 : 0);
}

void CServerEditDriver::ApplyRadios(std::int64_t config, bool adaptivePage)
{
    using namespace ServerConfig;
    if (adaptivePage) {
        // On-connect picks the fixed radio, and anything else real time. On the scaling page tile
        // beats proportional, and with neither bit set actual size is chosen; only the picked
        // radio is touched.
        SButton* pick = (config & kAdaptiveOnConnect) ? m_fixed : m_realTime;
        if (pick)
            pick->SetCheck(true);
    } else {
        SButton* pick = (config & kScaleTile)           ? m_zoomTile
                        : (config & kScaleProportional) ? m_zoomEqual
                                                        : m_zoomNone;
        if (pick)
            pick->SetCheck(true);
    }
}

void CServerEditDriver::OnResolutionChanged(int index)
{
    // A negative index, such as one from an emptied combo, is ignored.
    if (index < 0 || !m_size)
        return;
    const auto data = static_cast<qintptr>(m_size->GetItemData(index));
    if (data == kAdaptiveItem) {
        SetSizeEdits(QStringLiteral("-1"), QStringLiteral("-1"), true);
        ShowResolutionPage(true);
    } else if (data >= 0 && data < static_cast<qintptr>(kResolutionPresets.size())) {
        const ResolutionPreset& p = kResolutionPresets[static_cast<size_t>(data)];
        SetSizeEdits(QString::number(p.width), QString::number(p.height), false);
        ShowResolutionPage(false);
    } else {
        // Data that is neither adaptive nor a preset index is handled as custom. Editing a server
        // that already had a custom size shows its own size; otherwise the largest screen is
        // shown. Either way the edits stay editable.
        const bool fromRecord = m_record.id > 0 && (m_record.config & ServerConfig::kCustomResolution);
        SetSizeEdits(QString::number(fromRecord ? m_record.width : m_maxWidth),
                     QString::number(fromRecord ? m_record.height : m_maxHeight), true);
        ShowResolutionPage(false);
    }
}

void CServerEditDriver::OnIconHover(const QString& iconName)
{
    const QString text = ExplanationOf(iconName);
    SElement* icon = m_host ? m_host->FindChildByName(iconName) : nullptr;
    if (text.isEmpty() || !icon)
        return;
    // Position of the icon's top-left on the screen; the tip goes above it, shifted left by
    // kTooltipLeftShift.
    const QPoint topLeft = icon->Widget()->mapToGlobal(QPoint(0, 0));
    CToolTipDlg::ShowTip(text, topLeft.x() - kTooltipLeftShift, topLeft.y(), CToolTipDlg::AboveAnchor);
}

void CServerEditDriver::OnIconLeave()
{
    CToolTipDlg::HideTip();
}

QString CServerEditDriver::Text(SElement* element) const
{
    return element ? element->GetWindowText() : QString();
}

// A missing button reads as unchecked.
bool CServerEditDriver::Checked(SButton* button) const
{
    return button && button->IsChecked();
}

void CServerEditDriver::Toast(const QString& text) const
{
    CToastWnd::ShowToast(m_host, text);
}

bool CServerEditDriver::Save()
{
    // Checks run in order and stop at the first failure with a toast: group, then size, then name,
    // address, port, account and password. Nothing is stored or written until all of them pass.
    const int groupIndex = m_group ? m_group->GetCurSel() : -1;
    // The item data is the group's key in m_groups, set by FillGroups.
    const auto group = groupIndex >= 0 ? m_groups.find(m_group->GetItemData(groupIndex)) : m_groups.end();
    if (group == m_groups.end()) {
        Toast(QStringLiteral("请选择分组！"));
        return false;
    }
    const QString name = Text(m_name), ip = Text(m_ip), port = Text(m_port), account = Text(m_account),
                  password = Text(m_password), width = Text(m_width), height = Text(m_height);
    if (width.isEmpty() || height.isEmpty()) {
        Toast(QStringLiteral("请输入分辨率！"));
        return false;
    }
    const int sizeIndex = m_size ? m_size->GetCurSel() : 0;
    // sizeIndex relies on the combo order: 0 adaptive, 1 custom, 2 and up presets. Radios on the
    // page not in use are still read, but ComposeConfig ignores them.
    const std::int64_t config =
        ComposeConfig(sizeIndex == 0, Checked(m_realTime), sizeIndex == 1, Checked(m_zoomTile),
                      Checked(m_zoomNone), Checked(m_redirectDrives));
    const std::pair<const QString*, const char16_t*> required[] = {
        {&name, u"请填写服务器名称！"},         {&ip, u"请填写服务器IP或域名！"},
        {&port, u"请填写服务器端口！"},         {&account, u"请填写服务器登录账号！"},
        {&password, u"请填写服务器登录密码！"},
    };
    for (const auto& [text, message] : required) {
        if (text->isEmpty()) {
            Toast(QString::fromUtf16(message));
            return false;
        }
    }

    m_record.gid = group->second.id;
    m_record.store = m_db.Id();
    m_record.name = name;
    m_record.ip = ip;
    // Text that does not parse falls back: the port to 3389, and the width and height to the
    // largest screen. flag is always reset to 0.
    m_record.port = dialogs::ParseSignedDecimal(port).value_or(3389);
    m_record.account = account;
    m_record.password = password;
    m_record.width = dialogs::ParseSignedDecimal(width).value_or(m_maxWidth);
    m_record.height = dialogs::ParseSignedDecimal(height).value_or(m_maxHeight);
    m_record.config = config;
    m_record.flag = 0;
    m_record.groupTreeItem = group->second.treeItem;
    m_record.groupListItem = group->second.listItem;

    // The last choices are remembered even when the store fails below.
    const bool remember = Checked(m_rememberAccount);
    m_settings.rdpWidth = m_record.width;
    m_settings.rdpHeight = m_record.height;
    // Settings are written before the store call. The account is kept only while remember is
    // checked; otherwise an empty string is written.
    m_settings.rdpConfig = static_cast<unsigned>(config);
    m_settings.rememberAccount = remember;
    m_settings.lastAccount = remember ? account : QString();
    using namespace settings::keys;
    m_settings.WriteInt(kRdpWidth.section, kRdpWidth.key, m_record.width);
    m_settings.WriteInt(kRdpHeight.section, kRdpHeight.key, m_record.height);
    m_settings.WriteConfig(m_settings.rdpConfig);
    m_settings.WriteInt(kRememberAccount.section, kRememberAccount.key, remember ? 1 : 0);
    m_settings.WriteString(kLastAccount.section, kLastAccount.key, m_settings.lastAccount);

    bool ok = false;
    if (m_record.id > 0) {
        ok = m_db.UpdateServerRow(m_record);
    } else {
        // An id of zero or less means failure and leaves the record's id unchanged.
        const std::int64_t id = m_db.InsertServer(m_record);
        ok = id > 0;
        if (ok)
            m_record.id = id;
    }
    if (!ok) {
        // A shared store tells why (someone else changed the server first):
        // the form then shows the server as stored now, to be changed again.
        const QString refusal = m_db.LastRefusal();
        if (!refusal.isEmpty()) {
            // Only an existing server is read again; a refused insert just shows the refusal.
            if (m_record.id > 0)
                ShowStoredNow();
            CToastWnd::ShowToast(m_host, refusal, kRefusalToastMs);
            return false;
        }
    }
    // Success, or a failure without refusal text, ends with the short default toast.
    Toast(ok ? QStringLiteral("保存成功！") : QStringLiteral("保存失败！"));
    return ok;
}
