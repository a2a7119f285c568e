#pragma once

#include <functional>
#include <QString>

class QWidget;

namespace toolkit {

// The table of hostable controls: a ProgID ("MsTscAx.MsTscAx") and/or a class
// id ("{54D38BF7-...}") → a factory making the control's widget. Libraries
// register their controls at start-up; the `activex` element creates them
// from its `clsID` without knowing them. Thread-safe.
class SAxRegistry
{
public:
    using Factory = std::function<QWidget*()>;

    // Registers under a ProgID and a class id (either may be empty). An existing
    // entry stays unless replace is set. False when nothing was added.
    static bool Register(const QString& progId, const QString& clsId, Factory factory, bool replace = false);
    static bool Unregister(const QString& progIdOrClsId);
    static bool IsRegistered(const QString& progIdOrClsId);
    // The class id registered for a ProgID; empty when unknown.
    static QString ClsIdFromProgId(const QString& progId);
    // A new control (unparented) or null when the id is unknown or the factory fails.
    static QWidget* Create(const QString& progIdOrClsId);
};

} // namespace toolkit
