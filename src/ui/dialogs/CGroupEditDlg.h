#pragma once

#include "store/Records.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

class IServerStore;
namespace toolkit {
class SElement;
}

// Adds a group or renames one: validates the name and stores the record.
class CGroupEditDriver
{
public:
    CGroupEditDriver(IServerStore& db, const tagGroupItem& record);

    void Bind(toolkit::SHostWnd* host);
    // Validates and stores; every outcome is reported by a toast on the dialog.
    bool Save();
    const tagGroupItem& Record() const { return m_record; }

private:
    // Long enough to read who changed the group and when.
    static constexpr int kRefusalToastMs = 6000;

    IServerStore& m_db;
    toolkit::SHostWnd* m_host = nullptr;
    toolkit::SElement* m_title = nullptr;
    toolkit::SElement* m_name = nullptr;
    tagGroupItem m_record;
};

// The group dialog: ends with IDOK (1) once the group is stored, IDCLOSE (8)
// from its cancel and close buttons; the window's own close request is ignored.
class CGroupEditDlg : public toolkit::SHostDialog
{
public:
    // A new group with an empty record, or a rename of the given one.
    explicit CGroupEditDlg(IServerStore& db, const tagGroupItem& record = {});

    const tagGroupItem& Record() const { return m_driver.Record(); }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    CGroupEditDriver m_driver;
};
