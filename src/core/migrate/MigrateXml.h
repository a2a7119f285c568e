#pragma once

#include "migrate/MigrateResult.h"

#include <QByteArray>

// Elements nest at most this deep in a file of another program, its root
// included. Real files have a handful of group levels; the bound keeps the
// readers' recursion (one call per level) far from the end of the stack.
inline constexpr int kMaxMigrateDepth = 64;

struct XmlCheck
{
    MigrateProblem problem = MigrateProblem::None; // None, UnacceptedXml, TooDeep or Broken
    qint64 line = 0;                               // where it was found
};

// Reads a whole XML document once before a reader walks it. A DTD or an
// entity reference is refused: the stream reader drops an external entity
// silently and expands internal ones, so a file could name its servers with
// text that is not in it or grow without bound. So are documents nested
// deeper than kMaxMigrateDepth and ones that are not well-formed.
XmlCheck CheckMigrateXml(const QByteArray& bytes);

// Runs the check for a reader: false, with the result failed, when the
// document is refused. `brokenText` holds %1 for the line.
bool PassesMigrateXmlCheck(const QByteArray& bytes, const QString& brokenText, MigrateResult& result);
