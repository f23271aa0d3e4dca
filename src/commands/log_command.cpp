/*
 * Builds the shell command that copies one day's log lines, from a start time to an end time, into
 * a file in the service directory. validate_log_query checks the shapes of the date and times.
 * build_log_extract_command reads the live log when the date is today's and the dated gzip archive
 * otherwise, pipes it through a sed range from the start time to the end time, and writes a file
 * named from log_output_prefix plus the month and day. Paths enter the command through path_word.
 */
#include "commands/log_command.h"

#include <QRegularExpression>

#include "commands/shell_commands.h"

namespace opsdesk {
namespace {

// Whole-value shape tests; `\d` is any Unicode decimal digit, so full-width digits pass.
const QRegularExpression& date_shape() {
  // Only the shape is checked: 9999-99-99 passes, and anchoring makes 1234-56-78x fail.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(uR"(\d\d\d\d-\d\d-\d\d)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

const QRegularExpression& time_shape() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(uR"(\d\d:\d\d:\d\d)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

QString without_trailing_slashes(QString text) {
  while (text.endsWith(u'/')) text.chop(1);
  return text;
}

// `count` code points of `text` starting at code point `from`. A digit outside the Basic
// Multilingual Plane is two UTF-16 units, so the date's fields are cut by code point.
QString code_point_slice(const QString& text, qsizetype from, qsizetype count) {
  const QList<uint> code_points = text.toUcs4();
  // from and count must lie within the text's code points; the date shape ensures this for the
  // slices taken here.
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()) + from, count);
}

QString path_word(const QString& path) { return shell_quote(option_safe_path(path)); }

}  // namespace

void validate_log_query(const LogQuery& query) {
  if (!date_shape().match(query.log_date).hasMatch())
    throw CommandArgumentError(QStringLiteral("日志日期格式应为 YYYY-MM-DD。"));
  if (!time_shape().match(query.start_time).hasMatch())
    throw CommandArgumentError(QStringLiteral("开始时间格式应为 HH:MM:SS。"));
  if (!time_shape().match(query.end_time).hasMatch())
    throw CommandArgumentError(QStringLiteral("结束时间格式应为 HH:MM:SS。"));
}

QString build_log_extract_command(const QString& service_directory, const LogQuery& query,
                                  const QDate& today) {
  const QString dir = without_trailing_slashes(service_directory.trimmed());
  // An empty directory is rejected before the query is looked at.
  if (dir.isEmpty()) throw CommandArgumentError(QStringLiteral("服务目录不能为空。"));
  validate_log_query(query);
  // Checked after trimming and slash removal, so the value checked is the one that goes into the
  // command.
  check_command_value(QStringLiteral("服务目录"), dir);

  // Code points 5-6 and 8-9 are the month and day: directory /srv/mdm-order-service with month 03
  // and day 07 gives order0307-1.log.
  const QString output_name = log_output_prefix(dir) + code_point_slice(query.log_date, 5, 2) +
                              code_point_slice(query.log_date, 8, 2) + QStringLiteral("-1.log");
  const QString output_path = dir + u'/' + output_name;
  const QString sed_filter = QStringLiteral("sed -n '/") + query.start_time + QStringLiteral("/,/") +
                             query.end_time + QStringLiteral("/p'");

  // Formatted with ASCII digits, so a date typed in full-width digits never equals it and is read
  // from the archive.
  const QString today_text = QString::asprintf("%04d-%02d-%02d", today.year(), today.month(), today.day());
  if (query.log_date == today_text) {
    const QString log_path = dir + QStringLiteral("/log/app.log");
    return sed_filter + u' ' + path_word(log_path) + QStringLiteral(" > ") + path_word(output_path);
  }
  // The archive's folder is named by the first seven code points, the year and month.
  const QString log_path = dir + QStringLiteral("/log/") + code_point_slice(query.log_date, 0, 7) + u'/' +
                           query.log_date + QStringLiteral("-app.log-1.log.gz");
  return QStringLiteral("zcat ") + path_word(log_path) + QStringLiteral(" | ") + sed_filter +
         QStringLiteral(" > ") + path_word(output_path);
}

QString log_output_prefix(const QString& service_directory) {
  const QString dir = without_trailing_slashes(service_directory.trimmed());
  // lastIndexOf gives -1 when there is no slash, so mid(0) keeps the whole text.
  QString name = dir.mid(dir.lastIndexOf(u'/') + 1);
  // The prefix and suffix are removed first, then everything but ASCII letters and digits:
  // mdm-order-service becomes order, and my_app-2 becomes myapp2.
  if (name.startsWith(QStringLiteral("mdm-"))) name.remove(0, 4);
  if (name.endsWith(QStringLiteral("-service"))) name.chop(8);
  name.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return !((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'));
  });
  // A name with nothing left falls back to "log".
  return name.isEmpty() ? QStringLiteral("log") : name;
}

}  // namespace opsdesk
