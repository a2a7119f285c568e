#include "rdp/RdpElements.h"

#include "rdp/CRdpAxWindow.h"
#include "rdp/SRdpCtrl.h"
#include "rdpclient/RdpControlRegistry.h"
#include "toolkit/SApplication.h"
#include "toolkit/SAxRegistry.h"

bool RegisterRdpElements(toolkit::SApplication& app)
{
    toolkit::SAxRegistry::Register(QLatin1String(rdpclient::kRdpControlProgId),
                                   QLatin1String(rdpclient::kRdpControlClsid),
                                   [] { return static_cast<QWidget*>(new CRdpAxWindow); });
    return app.RegisterWindowClass<SRdpCtrl>(QLatin1String(SRdpCtrl::kClassName),
                                             QLatin1String(SRdpCtrl::kBaseClassName));
}
