#pragma once

#include "settings/TeamSourceSettings.h"
#include "toolkit/SHostDialog.h"

#include <QList>

namespace toolkit {
class SComboBox;
class SElement;
} // namespace toolkit

// The team sources dialog: the first entry of its list makes a new source,
// the others edit a stored one. Saving checks the description and writes
// the whole list to config.ini (no password: it is asked when connecting).
// Ends with IDOK when the list changed, IDCLOSE when it did not.
class CTeamSourcesDlg : public toolkit::SHostDialog
{
public:
    explicit CTeamSourcesDlg(const CIniHelper& ini);

    const QList<TeamSourceSetting>& Sources() const { return m_sources; }

    // What is wrong with a description, for the user; empty when it can be used.
    static QString Check(const TeamSourceSetting& source, const QList<TeamSourceSetting>& others);

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Bind();
    void FillList(int select);
    void ShowSource(int index);
    TeamSourceSetting FromForm() const;
    void Save();
    void Remove();
    void Toast(const QString& text) const;
    // The list entry's source, -1 for the new one.
    int Current() const;

    TeamSourceSettings m_settings;
    QList<TeamSourceSetting> m_sources;
    bool m_changed = false;
    toolkit::SComboBox* m_list = nullptr;
    toolkit::SElement* m_name = nullptr;
    toolkit::SElement* m_hosts = nullptr;
    toolkit::SElement* m_port = nullptr;
    toolkit::SElement* m_database = nullptr;
    toolkit::SElement* m_user = nullptr;
    toolkit::SElement* m_caFile = nullptr;
    toolkit::SElement* m_socket = nullptr;
};
