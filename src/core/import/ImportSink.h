#pragma once

#include "store/Records.h"

#include <QStringView>

#include <cstdint>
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

    // True once the store could not save an item (the file locked by another
    // program, read-only, on a full disk, damaged), as opposed to refusing
    // its values. The import stops there: every later line would fail the
    // same way, each after the store's wait for the lock.
    virtual bool StoreFailed() const { return false; }

    // Called once when the loop ends. A sink that holds created items back
    // to hand several over at once hands the rest over here, and returns how
    // many of the items it reported as created were refused after all.
    virtual std::int64_t Finish() { return 0; }
};
