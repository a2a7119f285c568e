/*
 * Registers the two arrow-less scroll bar skins under their names, each as a kind of the base
 * "scrollbar".
 */
#include "skins/ProgramSkins.h"

#include "skins/SSkinNewScrollbar.h"
#include "skins/SSkinVScrollbar.h"
#include "toolkit/SApplication.h"

void RegisterProgramSkins(toolkit::SApplication& app)
{
    app.RegisterSkinClass<SSkinVScrollbar>(QStringLiteral("vscrollbar"), QStringLiteral("scrollbar"));
    app.RegisterSkinClass<SSkinNewScrollbar>(QStringLiteral("newScrollbar"), QStringLiteral("scrollbar"));
}
