/*
 * Keeps one process-wide table from control ids to widget factories, guarded by a single mutex
 * that every call takes. ProgIDs and class ids share one keyspace after trimming and lower-casing,
 * and a second map keeps the class id given with each ProgID.
 */
#include "toolkit/SAxRegistry.h"

#include <mutex>
#include <QHash>

namespace toolkit {

namespace {

struct Table
{
    std::mutex mutex;
    QHash<QString, SAxRegistry::Factory> factories; // normalised id → factory
    QHash<QString, QString> clsIds;                 // normalised ProgID → class id as given
};

Table& TheTable()
{
    // A function-local static, so the table is built on first use by whichever thread gets there
    // first.
    static Table table;
    return table;
}

// Class ids compare without braces' case; ProgIDs without case either.
QString Key(const QString& id)
{
    return id.trimmed().toLower();
}

} // namespace

bool SAxRegistry::Register(const QString& progId, const QString& clsId, Factory factory, bool replace)
{
    if (!factory || (progId.trimmed().isEmpty() && clsId.trimmed().isEmpty()))
        return false;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    bool added = false;
    // Each non-blank id is stored on its own; without replace a taken id keeps its old factory,
    // and the result is true when at least one id was added.
    for (const QString& id : {progId, clsId}) {
        if (id.trimmed().isEmpty())
            continue;
        if (t.factories.contains(Key(id)) && !replace)
            continue;
        t.factories.insert(Key(id), factory);
        added = true;
    }
    if (!progId.trimmed().isEmpty() && !clsId.trimmed().isEmpty() &&
        (replace || !t.clsIds.contains(Key(progId))))
        t.clsIds.insert(Key(progId), clsId.trimmed());
    return added;
}

bool SAxRegistry::Unregister(const QString& id)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    // Only the given key goes, so unregistering a ProgID leaves the factory stored under its class
    // id.
    t.clsIds.remove(Key(id));
    return t.factories.remove(Key(id)) > 0;
}

bool SAxRegistry::IsRegistered(const QString& id)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.factories.contains(Key(id));
}

QString SAxRegistry::ClsIdFromProgId(const QString& progId)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.clsIds.value(Key(progId));
}

QWidget* SAxRegistry::Create(const QString& id)
{
    Factory factory;
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        factory = t.factories.value(Key(id));
    }
    // The factory runs unlocked: it may itself look at the registry.
    return factory ? factory() : nullptr;
}

} // namespace toolkit
