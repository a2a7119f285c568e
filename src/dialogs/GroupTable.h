#pragma once

#include "store/Records.h"

#include <map>

// Groups keyed by their tree item. Tree items are handed out in increasing
// order, so iteration follows the order in which the groups were added.
using GroupTable = std::map<HTreeItem, tagGroupItem>;
