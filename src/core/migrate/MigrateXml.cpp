/*
 * Screens XML before any reader walks it. One full pass tracks element depth and stops at the
 * first DTD, entity reference or level past the bound. A reader calls PassesMigrateXmlCheck before
 * parsing, so a refused document leaves its result already failed.
 */
#include "migrate/MigrateXml.h"

#include <QXmlStreamReader>

XmlCheck CheckMigrateXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return {MigrateProblem::UnacceptedXml, xml.lineNumber()};
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxMigrateDepth)
                return {MigrateProblem::TooDeep, xml.lineNumber()};
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return {MigrateProblem::Broken, xml.lineNumber()};
    return {};
}

bool PassesMigrateXmlCheck(const QByteArray& bytes, const QString& brokenText, MigrateResult& result)
{
    const XmlCheck check = CheckMigrateXml(bytes);
    if (check.problem == MigrateProblem::None)
        return true;
    // A broken document is told in the reader's own words with its line; every other problem takes
    // the shared text plus a full stop.
    result.Fail(check.problem, check.problem == MigrateProblem::Broken
                                   ? brokenText.arg(check.line)
                                   : MigrateProblemText(check.problem) + u'。');
    return false;
}
