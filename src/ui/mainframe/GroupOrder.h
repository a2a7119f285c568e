#pragma once

#include "common/ProgramTypes.h"
#include "toolkit/STreeCtrl.h"

// Where a new group goes among a tree's groups (keyed by the tree's items):
// a local group after the local ones, before the groups of other stores; a
// group of another store at the end. The `after` handle for InsertItem.
inline HTreeItem GroupInsertAfter(const toolkit::STreeCtrl& tree, const GroupTable& groups, StoreId store)
{
    if (store != kLocalStore)
        return toolkit::STVI_LAST;
    HTreeItem after = toolkit::STVI_FIRST;
    for (HTreeItem item : tree.GetChildItems(toolkit::STVI_ROOT)) {
        auto known = groups.find(item);
        if (known != groups.end() && known->second.store != kLocalStore)
            break;
        after = item;
    }
    return after;
}
