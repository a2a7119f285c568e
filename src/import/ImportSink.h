#pragma once

#include "store/Records.h"

#include <QStringView>

#include <optional>

// What an import creates goes through these three operations, so the import
// loop needs neither a database nor a window. The caller owns the table of
// known group names behind FindGroup and makes the calls thread safe: the
// loop runs on a worker thread.
class ImportSink
{
public:
    virtual ~ImportSink() = default;

    // The known group of exactly this name (case-sensitive), if any.
    virtual std::optional<tagGroupItem> FindGroup(QStringView name) = 0;

    // Stores a new group and returns it as the main window now holds it, or
    // nothing when it was not created. A name the store accepted must be
    // known to FindGroup afterwards even when nothing is returned.
    virtual std::optional<tagGroupItem> CreateGroup(QStringView name) = 0;

    // Stores a server; true when it was created.
    virtual bool CreateServer(const tagServerItem& server) = 0;
};
