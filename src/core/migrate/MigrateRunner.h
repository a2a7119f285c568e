#pragma once

#include "migrate/MigrateResult.h"

#include <cstdint>

class ImportSink;

// Stores what a file of another program holds through the import's sink:
// each group (an existing group of the same name is used as it is), then
// its servers. Returns how many groups and servers were created; stops
// when the store cannot write.
std::int64_t RunMigrate(const MigrateResult& result, ImportSink& sink);
