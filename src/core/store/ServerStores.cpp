/*
 * Keeps the stores in a vector whose first entry is the local store. Add refuses a null store or a
 * taken id, Find searches every entry, and Remove searches from the second on.
 */
#include "store/ServerStores.h"

#include <algorithm>
#include <utility>

ServerStores::ServerStores(std::shared_ptr<IServerStore> local)
{
    m_stores.push_back(std::move(local));
}

bool ServerStores::Add(std::shared_ptr<IServerStore> store)
{
    if (!store || Find(store->Id()))
        return false;
    m_stores.push_back(std::move(store));
    return true;
}

IServerStore* ServerStores::Find(StoreId id) const
{
    auto it =
        std::find_if(m_stores.begin(), m_stores.end(), [id](const auto& store) { return store->Id() == id; });
    return it != m_stores.end() ? it->get() : nullptr;
}

bool ServerStores::Remove(StoreId id)
{
    // Starting at begin() + 1 means the local store is never removed, even when its id is given.
    auto it = std::find_if(m_stores.begin() + 1, m_stores.end(),
                           [id](const auto& store) { return store->Id() == id; });
    if (it == m_stores.end())
        return false;
    m_stores.erase(it);
    return true;
}
