#pragma once

#include "toolkit/WinTypes.h"

#include <memory>
#include <QString>

class QMenu;
class QAction;

namespace toolkit {

class SXmlNode;

// A pop-up menu from SMENU XML (a resource or run-time text). Items carry
// command ids; the chosen one reaches the owner window as WM_COMMAND.
class SMenu
{
public:
    SMenu();
    ~SMenu();
    SMenu(const SMenu&) = delete;
    SMenu& operator=(const SMenu&) = delete;

    bool LoadMenu(const QString& resourceName);
    bool LoadMenuFromText(const QString& xml);
    bool IsLoaded() const { return m_menu != nullptr; }

    // Shows the menu at the screen point. With TPM_RETURNCMD the chosen id is
    // returned (0 for none); otherwise it is sent to owner as WM_COMMAND and the
    // result says whether an item was chosen.
    int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);

    int GetMenuItemCount() const;
    // Items by position (MF_BYPOSITION) or by command id (MF_BYCOMMAND).
    bool DeleteMenu(UINT item, UINT flags);
    bool ModifyMenuString(UINT item, UINT flags, const QString& text);
    QString GetMenuString(UINT item, UINT flags) const;
    bool EnableItem(int id, bool enable);
    // Adds an item with the command id before the item `beforeId` (at the
    // end when there is none).
    void InsertItem(int beforeId, int id, const QString& text);
    // The ids of the items in order (0 for separators), submenus flattened after their parent.
    QList<int> ItemIds() const;
    QMenu* GetQMenu() const { return m_menu.get(); }

private:
    bool Build(const SXmlNode& doc);
    QAction* Find(UINT item, UINT flags) const;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace toolkit
