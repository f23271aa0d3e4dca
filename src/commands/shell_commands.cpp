/*
 * Turns service records into lines of mv commands and supplies the text tools they use: finding
 * characters that must not reach a terminal, marking look-alike characters, joining remote paths
 * and quoting shell words. Each builder checks every value it will embed before producing any
 * line, so a bad value throws and no partial text comes back. Every path then passes through
 * option_safe_path and shell_quote inside mv_line.
 */
#include "commands/shell_commands.h"

#include <QStringList>

namespace opsdesk {
namespace {

// Letters and numbers of any script stay bare, so "服务/a.jar" needs no quotes; spaces, symbols and
// other punctuation force quoting.
bool is_bare_code_point(char32_t code_point) {
  switch (QChar::category(code_point)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      break;
  }
  return code_point == U'/' || code_point == U'.' || code_point == U'_' || code_point == U'-' ||
         code_point == U':';
}

// True when every code point is a letter, a number or one of "/._-:". A character outside the
// Basic Multilingual Plane is judged as one code point; a lone surrogate is never bare.
bool is_bare_word(const QString& value) {
  const qsizetype size = value.size();
  for (qsizetype i = 0; i < size; ++i) {
    char32_t code_point = value.at(i).unicode();
    // A well-formed surrogate pair is judged as the one code point it encodes, and both halves are
    // consumed; a lone surrogate keeps a surrogate category and fails the test.
    if (QChar::isHighSurrogate(code_point) && i + 1 < size && value.at(i + 1).isLowSurrogate()) {
      code_point = QChar::surrogateToUcs4(value.at(i), value.at(i + 1));
      ++i;
    }
    if (!is_bare_code_point(code_point)) return false;
  }
  return true;
}

// The "./" is added before quoting, so "-x y" becomes './-x y'.
QString mv_line(const QString& source, const QString& target) {
  return QStringLiteral("mv ") + shell_quote(option_safe_path(source)) + u' ' +
         shell_quote(option_safe_path(target));
}

}  // namespace

QString join_remote_path(const QString& directory, const QString& file_name) {
  QString dir = directory.trimmed();
  // ("/u02/jars//", "a.jar") gives "/u02/jars/a.jar"; a blank directory gives "a.jar", never
  // "/a.jar".
  if (dir.isEmpty()) return file_name;
  while (dir.endsWith(u'/')) dir.chop(1);
  return dir + u'/' + file_name;
}

QString ensure_remote_directory(const QString& directory) {
  const QString dir = directory.trimmed();
  if (dir.isEmpty() || dir.endsWith(u'/')) return dir;
  return dir + u'/';
}

QString shell_quote(const QString& value) {
  // Empty text becomes '' so it stays one argument; "it's" becomes 'it'\''s', which closes the
  // quote, adds an escaped quote and reopens.
  if (!value.isEmpty() && is_bare_word(value)) return value;
  QString quoted = value;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

QString option_safe_path(const QString& path) {
  return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

std::optional<char32_t> forbidden_command_character(QStringView text) {
  // Decoding to code points lets a character outside the BMP be judged by its own category, not by
  // its surrogate halves.
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::category(c)) {
      case QChar::Other_Control:
      case QChar::Other_Format:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        return c;
      default:
        break;
    }
  }
  return std::nullopt;
}

QString code_point_name(char32_t c) {
  // 0x1B gives "U+001B"; the width is only a minimum, so U+1F600 keeps all five digits.
  return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

void check_command_value(const QString& field, const QString& value) {
  if (const std::optional<char32_t> c = forbidden_command_character(value))
    throw CommandArgumentError(QStringLiteral("%1中含有不可见的控制字符 %2，不能生成命令。请检查并修改后重试。")
                                   .arg(field, code_point_name(*c)));
}

bool is_look_alike(char32_t c) {
  return (c >= 0xFF01 && c <= 0xFF5E) || c == 0x3000 || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A);
}

bool has_look_alike(QStringView text) {
  for (const char32_t c : text.toUcs4())
    if (is_look_alike(c)) return true;
  return false;
}

QString mark_look_alikes(QStringView text) {
  QString marked;
  for (const char32_t c : text.toUcs4()) {
    // fromUcs4 turns one code point into one or two UTF-16 units.
    const QString character = QString::fromUcs4(&c, 1);
    marked += is_look_alike(c) ? QStringLiteral("【") + character + QStringLiteral("】") : character;
  }
  return marked;
}

QString ascii_form(QStringView text) {
  QString ascii;
  for (const char32_t c : text.toUcs4()) {
    // Full-width forms sit 0xFEE0 above ASCII, so U+FF21 minus 0xFEE0 is "A"; every other
    // look-alike is a space and becomes " ".
    if (c >= 0xFF01 && c <= 0xFF5E)
      ascii += QChar(char16_t(c - 0xFEE0));
    else if (is_look_alike(c))
      ascii += u' ';
    else
      ascii += QString::fromUcs4(&c, 1);
  }
  return ascii;
}

namespace {

// The record's values that go into a command.
void check_record(const ServiceConfig& record, bool with_directory = true) {
  // The service name only appears in the message and is not checked; with_directory false skips
  // the directory.
  const QString service = QStringLiteral("服务「%1」的").arg(record.service_name);
  check_command_value(service + QStringLiteral("jar文件名"), record.jar_name);
  if (with_directory) check_command_value(service + QStringLiteral("部署目录"), record.deploy_dir);
}

}  // namespace

QString build_backup_commands(const QList<ServiceConfig>& records, const QString& date_suffix) {
  check_command_value(QStringLiteral("日期后缀"), date_suffix);
  for (const ServiceConfig& record : records) check_record(record);
  QStringList lines;
  lines.reserve(records.size());
  for (const ServiceConfig& record : records) {
    const QString source = join_remote_path(record.deploy_dir, record.jar_name);
    // With the suffix ".bak", "/u02/jars/a.jar" gives "mv /u02/jars/a.jar /u02/jars/a.jar.bak".
    lines.append(mv_line(source, source + date_suffix));
  }
  return lines.join(u'\n');
}

QString build_migration_commands(const QList<ServiceConfig>& records, const QString& source_directory) {
  check_command_value(QStringLiteral("A下载目录"), source_directory);
  for (const ServiceConfig& record : records) check_record(record);
  QStringList lines;
  lines.reserve(records.size());
  for (const ServiceConfig& record : records) {
    // The target ends in "/", so mv moves the jar into the deploy directory under its own name.
    lines.append(mv_line(join_remote_path(source_directory, record.jar_name),
                         ensure_remote_directory(record.deploy_dir)));
  }
  return lines.join(u'\n');
}

}  // namespace opsdesk
