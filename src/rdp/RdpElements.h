#pragma once

namespace toolkit {
class SApplication;
}

// Registers the remote-desktop element kind "rdpctrl" (extending "activex")
// with the toolkit application, and the remote-desktop control
// ("MsTscAx.MsTscAx") it hosts with the control registry. Existing entries
// stay. Call once at start-up, after the toolkit application exists and
// before any form with an rdpctrl element is built. True when the element
// kind was added.
bool RegisterRdpElements(toolkit::SApplication& app);
