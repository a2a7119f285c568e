/*
 * Turns the resources' translation table into a hash keyed by context and source, which translate
 * looks up whenever Qt asks.
 */
#include "toolkit/STranslator.h"

#include "toolkit/SXmlNode.h"

namespace toolkit {

QString STranslator::Key(const QString& context, const QString& source)
{
    // The unit-separator character keeps the two parts apart, so "ab" with "c" and "a" with "bc"
    // give different keys.
    return context + QChar(0x1f) + source;
}

void STranslator::Load(const SXmlNode& table)
{
    for (const auto& context : table.children) {
        const QString name = context->Attribute(u"name");
        for (const auto& message : context->children) {
            const QString source = message->Attribute(u"source");
            // Messages without a source are skipped; an empty translation is still stored and
            // gives the empty answer.
            if (!source.isEmpty())
                m_messages.insert(Key(name, source), message->Attribute(u"translation"));
        }
    }
}

QString STranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // An empty answer lets Qt ask the next translator and fall back to the source.
    if (!context || !sourceText || m_messages.isEmpty())
        return {};
    return m_messages.value(Key(QString::fromUtf8(context), QString::fromUtf8(sourceText)));
}

} // namespace toolkit
