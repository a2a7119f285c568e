#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

namespace toolkit {

class SXmlNode;

// Qt's translator fed from the resources' translation table
// (<context name=".."><message source=".." translation=".."/></context>), so the
// forms' texts go through QCoreApplication::translate like any other.
class STranslator : public QTranslator
{
public:
    // Adds the table's messages; a later table overrides an earlier one's.
    void Load(const SXmlNode& table);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return m_messages.isEmpty(); }

private:
    static QString Key(const QString& context, const QString& source);

    QHash<QString, QString> m_messages; // Key(context, source) → translation
};

} // namespace toolkit
