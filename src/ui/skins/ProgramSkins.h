#pragma once

namespace toolkit {
class SApplication;
}

// Registers the program's own skin kinds ("vscrollbar", "newScrollbar") as
// scroll-bar skins; existing kinds are not replaced.
void RegisterProgramSkins(toolkit::SApplication& app);
