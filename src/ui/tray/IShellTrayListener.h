#pragma once

#include "toolkit/WinTypes.h"

// What the tray icon's message window reports to the element it serves.
class IShellTrayListener
{
public:
    // A notification of the icon: the callback message, the icon id and the mouse message.
    virtual void OnTrayNotify(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The tray host (re)appeared: the icon has to be given to it again.
    virtual void OnTaskbarCreated() = 0;

protected:
    ~IShellTrayListener() = default;
};
