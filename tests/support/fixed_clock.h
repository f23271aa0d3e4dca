#pragma once

#include <QDateTime>

#include "common/clock.h"

namespace opsdesk::testing {

// A clock that stands still at the time it is given (by default the afternoon of 2026-07-13).
class FixedClock : public Clock {
 public:
  QDateTime time{QDate(2026, 7, 13), QTime(14, 5)};
  QDateTime now() const override { return time; }
};

}  // namespace opsdesk::testing
