#pragma once

#include "store/IServerStore.h"

#include <memory>
#include <vector>

// The stores the trees show, in the order their groups appear: the local
// store first. A group or a server is written back to the store that it
// names in its `store` field.
class ServerStores
{
public:
    explicit ServerStores(std::shared_ptr<IServerStore> local);

    // Adds a further store; one whose id is taken already is not added.
    bool Add(std::shared_ptr<IServerStore> store);
    // Takes a further store out (the local one stays); false when there was none.
    bool Remove(StoreId id);

    IServerStore& Local() const { return *m_stores.front(); }
    // The store of that id, or null when there is none (any more).
    IServerStore* Find(StoreId id) const;
    const std::vector<std::shared_ptr<IServerStore>>& All() const { return m_stores; }

private:
    std::vector<std::shared_ptr<IServerStore>> m_stores;
};
