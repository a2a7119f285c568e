#pragma once

#include <cstdint>
#include <unordered_map>

namespace teamstore {

// The version of each row of a team source as one side last saw it; a
// deleted row keeps its version with `del` set.
struct RowVersion
{
    std::int64_t version = 0;
    bool del = false;
};

struct RowVersions
{
    std::unordered_map<std::int64_t, RowVersion> groups;
    std::unordered_map<std::int64_t, RowVersion> servers;
};

} // namespace teamstore
