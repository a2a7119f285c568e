/*
 * Edits the list of team sources held by m_settings. The combo's item 0 stands for a new source
 * and item i+1 for m_sources[i], so Current maps the selection back to an index or -1. Selecting
 * an item shows that source in the fields. Save reads the fields through FromForm, checks them
 * against the other sources and writes the whole list before replacing m_sources. Remove writes
 * the list without the chosen source. m_changed records whether any write altered the list, and it
 * decides the code the dialog ends with.
 */
#include "dialogs/CTeamSourcesDlg.h"

#include "dialogs/CToastWnd.h"
#include "dialogs/DialogText.h"
#include "toolkit/SEdit.h"
#include "toolkit/SElement.h"

using namespace toolkit;

namespace {

// Gives an empty string for a missing element, so FromForm treats an absent field like a blank
// one, and surrounding spaces never reach the settings.
QString Field(SElement* element)
{
    return element ? element->GetWindowText().trimmed() : QString();
}

void SetField(SElement* element, const QString& text)
{
    if (element)
        element->SetWindowText(text);
}

} // namespace

CTeamSourcesDlg::CTeamSourcesDlg(const CIniHelper& ini)
    : SHostDialog(QStringLiteral("LAYOUT:XML_TEAMSOURCEDLG")), m_settings(ini), m_sources(m_settings.Read())
{}

QString CTeamSourcesDlg::Check(const TeamSourceSetting& source, const QList<TeamSourceSetting>& others)
{
    if (source.name.isEmpty())
        return QStringLiteral("请输入团队服务器列表的名称！");
    // Names compare exactly, case included. Save passes the list without the entry being edited,
    // so a source can keep its own name.
    for (const TeamSourceSetting& other : others) {
        if (other.name == source.name)
            return QStringLiteral("已有同名的团队服务器列表，请换一个名称！");
    }
    if (source.database.isEmpty())
        return QStringLiteral("请输入数据库名称！");
    if (source.user.isEmpty())
        return QStringLiteral("请输入数据库用户！");
    // A non-empty socket folder ends the checks here, so hosts, port and CA file are required only
    // when there is no socket folder.
    if (!source.socketFolder.isEmpty())
        return {};
    if (source.hosts.isEmpty())
        return QStringLiteral("请输入数据库主机，或填写本机套接字目录！");
    if (source.port < 1 || source.port > 65535)
        return QStringLiteral("请输入 1 到 65535 之间的端口！");
    if (source.caFile.isEmpty())
        return QStringLiteral("请选择验证服务器证书的 CA 文件！");
    return {};
}

void CTeamSourcesDlg::Bind()
{
    const auto find = [this](const char* name) {
        return FindChildByName(QLatin1String(name));
    };
    m_list = FindChildByName2<SComboBox>(QStringLiteral("cbx_teamsource"));
    m_name = find("edit_teamname");
    m_hosts = find("edit_teamhosts");
    m_port = find("edit_teamport");
    m_database = find("edit_teamdatabase");
    m_user = find("edit_teamuser");
    m_caFile = find("edit_teamcafile");
    m_socket = find("edit_teamsocket");
    // With stored sources the first of them is selected; otherwise the new-source entry is.
    FillList(m_sources.isEmpty() ? 0 : 1);
}

void CTeamSourcesDlg::FillList(int select)
{
    if (!m_list)
        return;
    m_list->ResetContent();
    m_list->AddItem(QStringLiteral("新建团队服务器列表"), 0);
    // Each item's data is its index plus one, which leaves 0 for the new-source item.
    for (int i = 0; i < m_sources.size(); ++i)
        m_list->AddItem(m_sources[i].name, static_cast<quintptr>(i + 1));
    // select is clamped to the item range. For example, 5 with two sources becomes 2, the last
    // item; ShowSource then fills the fields from it.
    m_list->SetCurSel(qBound(0, select, m_list->GetCount() - 1));
    ShowSource(Current());
}

int CTeamSourcesDlg::Current() const
{
    if (!m_list || m_list->GetCurSel() < 0)
        return -1;
    // Item data minus one: 0 gives -1 for the new entry, and 3 gives m_sources[2].
    return static_cast<int>(m_list->GetItemData(m_list->GetCurSel())) - 1;
}

void CTeamSourcesDlg::ShowSource(int index)
{
    // An index out of range, including -1, shows a default-constructed source, which resets the
    // form for a new entry.
    const TeamSourceSetting source =
        index >= 0 && index < m_sources.size() ? m_sources[index] : TeamSourceSetting{};
    SetField(m_name, source.name);
    SetField(m_hosts, source.hosts.join(QStringLiteral(", ")));
    SetField(m_port, QString::number(source.port));
    SetField(m_database, source.database);
    SetField(m_user, source.user);
    SetField(m_caFile, source.caFile);
    SetField(m_socket, source.socketFolder);
}

TeamSourceSetting CTeamSourcesDlg::FromForm() const
{
    TeamSourceSetting source;
    source.name = Field(m_name);
    // Hosts are comma separated, and pieces made only of spaces are dropped, so "a, ,b" gives a
    // and b.
    for (const QString& host : Field(m_hosts).split(u',', Qt::SkipEmptyParts)) {
        if (!host.trimmed().isEmpty())
            source.hosts << host.trimmed();
    }
    // A port that is not a signed decimal within int falls back to 5432. A number such as 70000
    // still parses, and Check refuses it.
    source.port = dialogs::ParseSignedDecimal(Field(m_port)).value_or(5432);
    source.database = Field(m_database);
    source.user = Field(m_user);
    source.caFile = Field(m_caFile);
    source.socketFolder = Field(m_socket);
    return source;
}

void CTeamSourcesDlg::Toast(const QString& text) const
{
    CToastWnd::ShowToast(this, text);
}

void CTeamSourcesDlg::Save()
{
    const int index = Current();
    const TeamSourceSetting source = FromForm();
    // The edited entry is left out of others, so keeping its own name does not count as a
    // duplicate.
    QList<TeamSourceSetting> others = m_sources;
    if (index >= 0)
        others.removeAt(index);
    if (const QString problem = Check(source, others); !problem.isEmpty()) {
        Toast(problem);
        return;
    }
    QList<TeamSourceSetting> sources = m_sources;
    if (index >= 0)
        sources[index] = source;
    else
        sources << source;
    // The settings are written before m_sources changes, so a failed write leaves the dialog's
    // list and selection as they were.
    if (!m_settings.Write(sources)) {
        Toast(QStringLiteral("保存失败！"));
        return;
    }
    // Resaving an unchanged source keeps m_changed as it was, because the lists compare equal.
    m_changed = m_changed || sources != m_sources;
    m_sources = sources;
    // Reselects the edited entry (index+1). For a new source it selects the last item,
    // m_sources.size(), which is the source just appended.
    FillList(index >= 0 ? index + 1 : static_cast<int>(m_sources.size()));
    Toast(QStringLiteral("保存成功！"));
}

void CTeamSourcesDlg::Remove()
{
    const int index = Current();
    if (index < 0) {
        Toast(QStringLiteral("请先选择要删除的团队服务器列表！"));
        return;
    }
    if (!dialogs::AskQuestion(this,
                              QStringLiteral("确定不再显示团队服务器列表“%1”吗？数据库中的内容不会改变。")
                                  .arg(m_sources[index].name)))
        return;
    QList<TeamSourceSetting> sources = m_sources;
    sources.removeAt(index);
    if (!m_settings.Write(sources)) {
        Toast(QStringLiteral("删除失败！"));
        return;
    }
    m_changed = true;
    m_sources = sources;
    // After a removal the new-source entry is selected and the form shows a blank source.
    FillList(0);
    Toast(QStringLiteral("删除成功！"));
}

bool CTeamSourcesDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        Bind();
        SubscribeEvent(QStringLiteral("cbx_teamsource"), evt::kComboSelChange,
                       [this](SEvent&) { ShowSource(Current()); });
        SubscribeEvent(QStringLiteral("but_save"), evt::kCommand, [this](SEvent&) { Save(); });
        SubscribeEvent(QStringLiteral("but_teamremove"), evt::kCommand, [this](SEvent&) { Remove(); });
        for (const char* name : {"but_cancel", "btn_close"}) {
            SubscribeEvent(QLatin1String(name), evt::kCommand,
                           [this](SEvent&) { EndDialog(m_changed ? IDOK : IDCLOSE); });
        }
        result = 1;
        return true;
    case WM_CLOSE:
        result = 0;
        return true;
    default:
        return false;
    }
}
