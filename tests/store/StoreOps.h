#pragma once

#include <QString>

class CDbHelper;

namespace storetest {

// Runs every operation once against a database seeded with group 1 and
// server 1 (both ids exist) and describes the results in one line, e.g.
// "CreateTables=1 SelectGroups=1/1 ... InsertGroup=0:database" (an insert
// that stored nothing says why), so that a fault case
// can be compared with its expectation in one piece.
QString RunAllOperations(CDbHelper& db);

// What RunAllOperations gives for a file that can be read but not written,
// and for one that cannot be used at all.
inline const QString kReadOnlyResults = QStringLiteral(
    "CreateTables=1 SelectGroups=1/1 SelectServers=1/1 InsertGroup=0:database UpdateGroupName=0 "
    "MarkGroupDeleted=0 InsertServer=0:database UpdateServerRow=0 MarkServerDeleted=0");
inline const QString kUnusableResults = QStringLiteral(
    "CreateTables=1 SelectGroups=0/0 SelectServers=0/0 InsertGroup=0:database UpdateGroupName=0 "
    "MarkGroupDeleted=0 InsertServer=0:database UpdateServerRow=0 MarkServerDeleted=0");

} // namespace storetest
