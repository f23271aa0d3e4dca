/*
 * Defines the Clock destructor and SystemClock::now, which reads local time.
 */
#include "common/clock.h"

namespace opsdesk {

Clock::~Clock() = default;

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

}  // namespace opsdesk
