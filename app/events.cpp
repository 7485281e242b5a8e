/*
 * Runs Qt's pending events `times` times; zero or less runs none.
 */
#include "events.h"

#include <QCoreApplication>

namespace tolvin {

void pumpEvents(int times)
{
    for (int i = 0; i < times; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tolvin
