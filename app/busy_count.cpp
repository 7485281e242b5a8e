/*
 * Hold adds one to the running count while it lives; deleteWhenIdle deletes at once when none
 * runs, else the last Hold's destructor does.
 */
#include "busy_count.h"

namespace tolvin {

BusyCount::Hold::Hold(BusyCount& count) : m_count(count) { ++m_count.m_running; }

BusyCount::Hold::~Hold()
{
    if (--m_count.m_running == 0 && m_count.m_toDelete) m_count.m_toDelete->deleteLater();
}

void BusyCount::deleteWhenIdle(QObject* window)
{
    m_toDelete = window;
    if (m_running == 0) window->deleteLater();
}

}  // namespace tolvin
