#pragma once

#include "migrate/MigrateResult.h"

#include <QByteArray>
#include <QString>

// Remote Desktop Connection Manager's .rdg files: a <file> of nested
// <group>s holding <server>s. Their passwords are sealed to the Windows
// account that saved them and are left out; the user names are plain.
class RdgReader
{
public:
    static MigrateResult ReadBytes(const QByteArray& bytes);
};
