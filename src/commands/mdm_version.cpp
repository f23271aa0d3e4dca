#include "commands/mdm_version.h"

#include <QRegularExpression>

#include "common/unicode_text.h"

namespace opsdesk {
namespace {

// `\d` must match every Unicode decimal digit, which QRegularExpression does only with Unicode
// properties on; the explicit sets [^0-9] and [^0-9.] stay ASCII either way.
QRegularExpression unicode_pattern(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

bool is_ascii_digit_or_dot(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'.'; }

// Whether the text holds a "9" with no digit or dot before it, followed by any number of groups
// of a dot and decimal digits, and then by the end or by a character that is no ASCII digit or
// dot: what (?:^|[^0-9.])(?:MDM)?9(?:\.\d+)*(?:$|[^0-9.]) finds, without the regular
// expression engine's backtracking limit, which silently finds nothing in a long enough text.
// Backtracking may end a group of digits early, where a digit outside ASCII follows.
bool has_mdm9_marker(const QString& text) {
  const QList<uint> code_points = text.toUcs4();
  const qsizetype n = code_points.size();
  const auto at = [&code_points](qsizetype i) { return char32_t(code_points[i]); };
  const auto may_end_at = [&](qsizetype i) { return i == n || !is_ascii_digit_or_dot(at(i)); };
  for (qsizetype i = 0; i < n; ++i) {
    if (at(i) != U'9' || (i > 0 && is_ascii_digit_or_dot(at(i - 1)))) continue;
    qsizetype p = i + 1;
    if (may_end_at(p)) return true;
    bool found = false;
    while (!found && p < n && at(p) == U'.' && p + 1 < n && QChar::isDigit(at(p + 1))) {
      p += 1;
      while (p < n && QChar::isDigit(at(p))) {
        ++p;
        if (may_end_at(p)) {
          found = true;
          break;
        }
      }
    }
    if (found) return true;
  }
  return false;
}

const QRegularExpression& mdm12_pattern() {
  static const QRegularExpression pattern =
      unicode_pattern(QStringLiteral(R"((?:^|[^0-9])(?:MDM)?12(?:$|[^0-9]))"));
  return pattern;
}

const QRegularExpression& rir13_pattern() {
  static const QRegularExpression pattern =
      unicode_pattern(QStringLiteral(R"((?:^|[^0-9])(?:MDM)?13(?:$|[^0-9]))"));
  return pattern;
}

const QRegularExpression& jar_version_pattern() {
  static const QRegularExpression pattern =
      unicode_pattern(QStringLiteral(R"((?:MDM)?((?:12|13)\.\d+(?:\.\d+){1,4}))"));
  return pattern;
}

const QRegularExpression& trailing_jar_version_pattern() {
  static const QRegularExpression pattern =
      unicode_pattern(QStringLiteral(R"(-(?:12|13)\.\d+(?:\.\d+){1,4}\z)"));
  return pattern;
}

// QRegularExpression finds nothing at all in a text that holds a lone surrogate, where such a unit
// should simply count as one more character that is neither a digit nor a dot. Matching therefore
// runs on a copy with each lone surrogate replaced by U+FFFD: same length, same positions, same
// outcome of every test here.
QString matchable(const QString& text) {
  QString copy = text;
  for (qsizetype i = 0; i < copy.size(); ++i) {
    if (copy.at(i).isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (copy.at(i).isSurrogate()) {
      copy[i] = QChar::ReplacementCharacter;
    }
  }
  return copy;
}

constexpr QStringView MDM9 = u"MDM9";
constexpr QStringView MDM12 = u"MDM12";
constexpr QStringView RIR13 = u"RIR13";

QString short_cloud_dir(const QString& service_name) {
  for (const auto& [name, dir] : MDM_CLOUD_SERVICE_DIRS) {
    if (name == service_name) return dir;
  }
  return service_name;  // unreachable: every cloud service has its directory
}

}  // namespace

QString normalize_mdm_version(const QString& version) {
  QString text = full_upper(version.trimmed());
  text.remove(u' ');
  text.remove(u'-');
  text.remove(u'_');
  const QString subject = matchable(text);
  // The order matters: "12.0.0.0 (9)" is MDM9 although it also holds a 12.
  if (text == u"9" || text == MDM9 || has_mdm9_marker(text)) return MDM9.toString();
  if (text == u"12" || text == MDM12 || mdm12_pattern().match(subject).hasMatch()) return MDM12.toString();
  if (text == u"13" || text == RIR13 || rir13_pattern().match(subject).hasMatch()) return RIR13.toString();
  return text;
}

std::optional<QString> cloud_jar_version(const QString& version) {
  QString text = full_upper(version.trimmed());
  text.remove(u' ');
  const QRegularExpressionMatch match = jar_version_pattern().match(matchable(text));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

QList<ServiceConfig> service_configs_for_mdm_version(const QString& version) {
  const QString trimmed = version.trimmed();
  QList<ServiceConfig> records;
  if (normalize_mdm_version(trimmed) == MDM9) {
    records.reserve(MDM9_JARS.size());
    for (const QString& jar : MDM9_JARS) {
      records.append({jar.chopped(4), jar, MDM9_DEPLOY_DIR});
    }
    return records;
  }
  const std::optional<QString> jar_version = cloud_jar_version(trimmed);
  if (!jar_version) return records;
  records.reserve(MDM_CLOUD_SERVICE_NAMES.size());
  for (const QString& name : MDM_CLOUD_SERVICE_NAMES) {
    records.append({name,
                    QStringLiteral("kelvor-cloud-") + name + u'-' + *jar_version + QStringLiteral(".jar"),
                    QStringLiteral("/home/mdm/") + short_cloud_dir(name) + u'/'});
  }
  return records;
}

QString service_config_message(const QString& version) {
  const QString trimmed = version.trimmed();
  const QString name = normalize_mdm_version(trimmed);
  if (name == MDM12 || name == RIR13) {
    return QStringLiteral("当前 MDM 版本「") + version +
           QStringLiteral("」需要填写完整 jar 版本号，例如 rir13.2.0.0。");
  }
  if (!cloud_jar_version(trimmed)) {
    return QStringLiteral("当前 MDM 版本「") + version + QStringLiteral("」还没有配置默认 Java 服务包。");
  }
  return QString();
}

QString service_key_from_jar(const QString& jar_name) {
  static const QString prefix = QStringLiteral("kelvor-cloud-");
  static const QString suffix = QStringLiteral(".jar");
  QString key = jar_name.trimmed();
  if (key.startsWith(prefix)) key.remove(0, prefix.size());
  if (key.endsWith(suffix)) key.chop(suffix.size());
  const QRegularExpressionMatch match = trailing_jar_version_pattern().match(matchable(key));
  if (match.hasMatch()) key.remove(match.capturedStart(), match.capturedLength());
  return key;
}

}  // namespace opsdesk
