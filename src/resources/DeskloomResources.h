#pragma once

// Registers the compiled-in forms, menus, value tables and images with Qt's
// resource system. A static library's resources stay unregistered until this
// runs, so call it once at start-up before the first form is loaded.
void InitDeskloomResources();
