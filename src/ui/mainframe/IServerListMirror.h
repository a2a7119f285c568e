#pragma once

#include "store/Records.h"

#include <QRect>

// What the main driver tells the pop-up server-list window so that its tree
// stays a copy of the main tree. Every operation does nothing (and returns 0)
// while that window has no tree yet.
class IServerListMirror
{
public:
    virtual HTreeItem AddGroup(const tagGroupItem& group) = 0;
    virtual void RenameGroup(const tagGroupItem& group) = 0;
    virtual void RemoveGroup(const tagGroupItem& group) = 0;
    virtual HTreeItem AddServer(const tagServerItem& server, bool expandGroup) = 0;
    virtual HTreeItem ApplyEditedServer(const tagServerItem& changed, const tagServerItem& old) = 0;
    virtual void RemoveServer(const tagServerItem& server) = 0;
    virtual HTreeItem ReinsertMovedServer(const tagServerItem& server) = 0;
    // The server's main key changed (its main-tree item was re-created).
    virtual void SetMainKey(HTreeItem listItem, HTreeItem mainKey) = 0;
    // Connected (image 1) or not (image 2), after a session change.
    virtual void SetServerImage(HTreeItem listItem, int image) = 0;
    // A team source's item: its image (below 0: kept) and tooltip.
    virtual void SetItemLook(HTreeItem listItem, int image, const QString& tip) = 0;
    // Shows the window below the tab bar; rect in screen coordinates.
    virtual void ShowAt(const QRect& rect) = 0;
    virtual bool IsShown() const = 0;
    virtual void HideList() = 0;

protected:
    ~IServerListMirror() = default;
};
