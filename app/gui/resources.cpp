/*
 * Makes the compiled-in icons available, registering them once however often it is called.
 */
#include "app/gui/resources.h"

#include <QtGlobal>

static void initAppQrc()
{
    Q_INIT_RESOURCE(app);
}

namespace zifran {

void InitAppResources()
{
    static const bool done = (initAppQrc(), true);
    (void)done;
}

} // namespace zifran
