/*
 * Drives the group dialog. CGroupEditDlg handles WM_INITDIALOG by binding the driver to the form
 * and wiring the save, cancel and close buttons; the driver's Save decides whether the dialog ends
 * with IDOK. CGroupEditDriver keeps its own copy of the record: id 0 means a new group, a positive
 * id an existing one whose name is offered for editing. Save changes that copy in place, so
 * Record() afterwards shows what was stored.
 */
#include "dialogs/CGroupEditDlg.h"

#include "dialogs/CToastWnd.h"
#include "store/IServerStore.h"
#include "toolkit/SElement.h"

using namespace toolkit;

CGroupEditDriver::CGroupEditDriver(IServerStore& db, const tagGroupItem& record) : m_db(db), m_record(record)
{}

void CGroupEditDriver::Bind(SHostWnd* host)
{
    m_host = host;
    m_title = host->FindChildByName(QStringLiteral("tt_title"));
    m_name = host->FindChildByName(QStringLiteral("edit_name"), QStringLiteral("edit"));
    // Only an existing group changes the title and fills in the name; a new group keeps the form's
    // title and an empty field.
    if (m_record.id > 0) {
        if (m_title)
            m_title->SetWindowText(QStringLiteral("修改分组名称"));
        if (m_name)
            m_name->SetWindowText(m_record.name);
    }
    if (m_name)
        m_name->Widget()->setFocus();
}

bool CGroupEditDriver::Save()
{
    const QString text = m_name ? m_name->GetWindowText() : QString();
    if (text.isEmpty()) {
        CToastWnd::ShowToast(m_host, QStringLiteral("请输入分组名称！"));
        return false;
    }
    bool ok = false;
    // An unchanged name on an existing record counts as success without calling the store.
    if (m_record.id != 0 && text == m_record.name) {
        ok = true;
    } else if (m_record.id > 0) {
        const QString oldName = m_record.name;
        m_record.name = text;
        ok = m_db.UpdateGroupName(m_record);
        // The old name comes back on failure, so Record() never reports a name that was not
        // stored.
        if (!ok)
            m_record.name = oldName;
        // A refusal is read only after a failed update. A failure with no refusal text falls
        // through to the plain failure toast.
        if (const QString refusal = ok ? QString() : m_db.LastRefusal(); !refusal.isEmpty()) {
            // Someone else renamed or deleted the group first: the field
            // shows the name as stored now.
            if (const std::optional<tagGroupItem> stored = m_db.ReadGroupAgain(m_record.id)) {
                m_record.name = stored->name;
                if (m_name)
                    m_name->SetWindowText(stored->name);
            }
            CToastWnd::ShowToast(m_host, refusal, kRefusalToastMs);
            return false;
        }
    } else {
        m_record.name = text;
        m_record.store = m_db.Id();
        m_record.id = m_db.InsertGroup(m_record);
        // InsertGroup returns the new id. Zero or less means failure, and id is reset to 0, so the
        // record stays new and the next Save inserts again.
        ok = m_record.id > 0;
        if (!ok)
            m_record.id = 0;
    }
    CToastWnd::ShowToast(m_host, ok ? QStringLiteral("保存成功！") : QStringLiteral("保存失败！"));
    return ok;
}

CGroupEditDlg::CGroupEditDlg(IServerStore& db, const tagGroupItem& record)
    : SHostDialog(QStringLiteral("LAYOUT:XML_GROUPDLG")), m_driver(db, record)
{}

bool CGroupEditDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        m_driver.Bind(this);
        SubscribeEvent(QStringLiteral("but_save"), evt::kCommand, [this](SEvent&) {
            if (m_driver.Save())
                EndDialog(IDOK);
        });
        for (const char* name : {"but_cancel", "btn_close"})
            SubscribeEvent(QLatin1String(name), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
        result = 1;
        return true;
    case WM_CLOSE:
        // Only the buttons end this dialog.
        result = 0;
        return true;
    default:
        return false;
    }
}
