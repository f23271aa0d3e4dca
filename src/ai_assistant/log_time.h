#pragma once

#include <QString>
#include <boost/json/object.hpp>

namespace opsdesk {

// The log window that the model read from a description, trimmed but not validated.
struct LogTimeResult {
  QString log_date;    // asked for as "YYYY-MM-DD"
  QString start_time;  // asked for as "HH:MM:SS"
  QString end_time;    // asked for as "HH:MM:SS"
  QString explanation;

  bool operator==(const LogTimeResult&) const = default;
};

// The four members of the answer as trimmed texts (empty when absent); never fails.
LogTimeResult normalize_log_time_result(const boost::json::object& answer);

}  // namespace opsdesk
