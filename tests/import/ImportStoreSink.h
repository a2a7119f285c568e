#pragma once

#include "import/ImportSink.h"
#include "store/CDbHelper.h"

#include <QHash>
#include <QString>

#include <algorithm>

// The store half of the import dialog's sink, without the main window:
// groups and servers go into a real CDbHelper, known names are kept as the
// dialog keeps them, and a store that cannot write ends the import. Also
// notes the longest name it was ever handed.
class ImportStoreSink : public ImportSink
{
public:
    explicit ImportStoreSink(CDbHelper& db) : m_db(db)
    {
        for (const tagGroupItem& group : db.SelectGroups().second)
            m_known.insert(group.name, group);
    }

    std::optional<tagGroupItem> FindGroup(QStringView name) override
    {
        longestName = std::max(longestName, name.size());
        const auto it = m_known.constFind(name.toString());
        if (it == m_known.cend())
            return std::nullopt;
        return *it;
    }

    std::optional<tagGroupItem> CreateGroup(QStringView name) override
    {
        longestName = std::max(longestName, name.size());
        tagGroupItem group;
        group.name = name.toString();
        WriteFailure failure = WriteFailure::None;
        group.id = m_db.InsertGroup(group, &failure);
        if (group.id <= 0) {
            m_storeFailed = failure == WriteFailure::Database;
            return std::nullopt;
        }
        m_known.insert(group.name, group);
        return group;
    }

    bool CreateServer(const tagServerItem& server) override
    {
        longestName = std::max(longestName, server.name.size());
        WriteFailure failure = WriteFailure::None;
        if (m_db.InsertServer(server, &failure) > 0)
            return true;
        m_storeFailed = failure == WriteFailure::Database;
        return false;
    }

    bool StoreFailed() const override { return m_storeFailed; }

    qsizetype longestName = 0;

private:
    CDbHelper& m_db;
    QHash<QString, tagGroupItem> m_known;
    bool m_storeFailed = false;
};
