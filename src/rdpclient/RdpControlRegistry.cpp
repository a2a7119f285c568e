#include "rdpclient/RdpControlRegistry.h"

#include "rdpclient/CMsTscAx.h"

namespace rdpclient {

bool IsRdpControlName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.compare(QLatin1String(kRdpControlProgId), Qt::CaseInsensitive) == 0 ||
           trimmed.compare(QLatin1String(kRdpControlClsid), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<CMsTscAx> CreateRdpControl(const QString& name)
{
    if (!IsRdpControlName(name)) {
        return nullptr;
    }
    return std::make_unique<CMsTscAx>();
}

} // namespace rdpclient
