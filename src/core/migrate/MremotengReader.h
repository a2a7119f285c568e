#pragma once

#include "migrate/MigrateResult.h"
#include "migrate/MremotengCipher.h"

#include <QByteArray>
#include <QString>

// mRemoteNG's connection file (confCons.xml): nested <Node> elements, the
// containers becoming groups, the RDP connections servers. Passwords are
// taken where the file is protected with mRemoteNG's default password; a
// fully encrypted file is read with the password the user gives.
class MremotengReader
{
public:
    // The group of connections outside every container.
    static QString TopLevelGroup();

    static MigrateResult ReadBytes(const QByteArray& bytes, const QString& filePassword = {});
    // With the keys of this read kept in `keys` (the tests count them).
    static MigrateResult ReadBytes(const QByteArray& bytes, const QString& filePassword,
                                   mremoteng::KeyCache& keys);
};
