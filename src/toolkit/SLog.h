#pragma once

#include <QLoggingCategory>

// Warnings of the toolkit (missing elements, skins, strings, malformed forms)
// go to this category; tests catch them with QTest::ignoreMessage.
Q_DECLARE_LOGGING_CATEGORY(lcToolkit)
