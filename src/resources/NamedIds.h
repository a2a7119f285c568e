#pragma once

#include <cstddef>
#include <span>

namespace resources {

// One entry of the named-id table: an element name of the forms and its id.
struct NamedId
{
    const char16_t* name;
    int id;
};

// Every element name that occurs in the program's forms.
inline constexpr std::size_t kNamedIdCount = 119;
// Ids count up from here in the order of the sorted names.
inline constexpr int kFirstNamedId = 65536;

// The table, sorted by name (tools/make_named_ids.py regenerates it).
std::span<const NamedId> NamedIds();

} // namespace resources
