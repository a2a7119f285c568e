#pragma once

#include <QString>

#include <memory>

namespace rdpclient {

class CMsTscAx;

// The names the remote-desktop control is created by.
inline constexpr char kRdpControlProgId[] = "MsTscAx.MsTscAx";
inline constexpr char kRdpControlClsid[] = "{54D38BF7-B1EF-4479-9674-1BD6EA465258}";

// True when the ProgID or CLSID text names the remote-desktop control
// (letter case ignored).
bool IsRdpControlName(const QString& progIdOrClsid);

// A new control for that name, or null for any other name.
std::unique_ptr<CMsTscAx> CreateRdpControl(const QString& progIdOrClsid);

} // namespace rdpclient
