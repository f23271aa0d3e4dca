#pragma once

#include <QDate>
#include <QString>

#include "commands/shell_commands.h"

namespace opsdesk {

// The day and time window of one log extraction: "YYYY-MM-DD", "HH:MM:SS", "HH:MM:SS".
struct LogQuery {
  QString log_date;
  QString start_time;
  QString end_time;

  bool operator==(const LogQuery&) const = default;
};

// Throws CommandArgumentError for the first of the date, the start and the end time that has the
// wrong shape ("YYYY-MM-DD", "HH:MM:SS"; digits may be any Unicode decimal digits).
void validate_log_query(const LogQuery& query);

// The one-line command that cuts the query's window out of the service's log into
// "{dir}/{prefix}{MM}{DD}-1.log": sed over "{dir}/log/app.log" when the log date is `today` (the
// local date), zcat of that day's first archive part piped into sed otherwise. Throws
// CommandArgumentError for a blank directory, then as validate_log_query does.
QString build_log_extract_command(const QString& service_directory, const LogQuery& query, const QDate& today);

// The output file's prefix: the directory's last component less "mdm-" and "-service", reduced to
// ASCII letters and digits; "log" when nothing is left.
QString log_output_prefix(const QString& service_directory);

}  // namespace opsdesk
