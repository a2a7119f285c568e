#include "resources/DeskloomResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void InitResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

void InitDeskloomResources()
{
    static const bool done = (InitResourcesOnce(), true);
    (void)done;
}
