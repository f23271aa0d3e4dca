#pragma once

#include <QDate>
#include <QDateTime>

namespace opsdesk {

// Today's local date and time. The program reads the system clock; tests fix the time.
class Clock {
 public:
  virtual ~Clock();
  virtual QDateTime now() const = 0;
  QDate today() const { return now().date(); }
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override;
};

}  // namespace opsdesk
