#pragma once

#include "migrate/MigrateResult.h"

#include <QString>

// Remmina's connection profiles: one INI file per connection, its settings
// in the section [remmina]. Only remote-desktop profiles are taken.
class RemminaReader
{
public:
    // The group of profiles that name none.
    static QString UngroupedGroup();

    static void ReadText(const QString& text, const QString& fileName, MigrateResult& result);
};
