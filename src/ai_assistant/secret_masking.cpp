#include "ai_assistant/secret_masking.h"

#include <QRegularExpression>

namespace opsdesk {
namespace {

// One pattern with four alternatives, so that each value is matched, and masked, once; "{name}"
// stands for a name that holds one of the words of a secret.
const QRegularExpression& secret_pattern() {
  static const QRegularExpression pattern(
      QStringLiteral(
          // user information of an address
          R"((?<url>[A-Za-z][A-Za-z0-9+.\-]*://[^\s/@:]*:)(?<uvalue>[^\s/@]+)(?=@))"
          // a parameter of an address
          R"(|(?<qname>[?&;]{name})=(?<qvalue>[^&;#\s"']+))"
          // name=value, name = value, name: value
          R"(|(?<name>{name})(?<sep>[ \t]+=[ \t]+|=|[ \t]*:[ \t]*)(?<value>"[^"\r\n]*"|'[^'\r\n]*'|[^\s"']+))"
          // --name value
          R"(|(?<flag>-{name})(?<space>[ \t]+)(?<fvalue>[^\s\-]\S*))")
          .replace(QLatin1String("{name}"),
                   QLatin1String(R"([A-Za-z0-9_.\-]*(?:password|passwd|pwd|secret|token|api[-_]?key|)"
                                 R"(access[-_]?key|credential)[A-Za-z0-9_.\-]*)")),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

bool is_secret_value(QStringView value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.sliced(1, value.size() - 2);
  return !value.isEmpty() && value != SECRET_MASK && !value.startsWith(u"${");
}

bool is_working_directory(QStringView name) { return name == u"PWD" || name == u"OLDPWD"; }

}  // namespace

MaskedText mask_secrets(const QString& text) {
  MaskedText result;
  qsizetype copied = 0;  // text before this has been written to the result
  QRegularExpressionMatchIterator matches = secret_pattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    QString group;
    for (const char* name : {"uvalue", "qvalue", "value", "fvalue"})
      if (match.capturedStart(QLatin1String(name)) >= 0) group = QLatin1String(name);
    if (group == QLatin1String("value") && is_working_directory(match.capturedView(QStringLiteral("name"))))
      continue;
    const QStringView value = match.capturedView(group);
    if (!is_secret_value(value)) continue;
    qsizetype start = match.capturedStart(group), end = match.capturedEnd(group);
    if (value.front() == u'"' || value.front() == u'\'') ++start, --end;  // keep the quotes
    result.text += QStringView(text).sliced(copied, start - copied);
    result.text += SECRET_MASK;
    copied = end;
    ++result.masked;
  }
  result.text += QStringView(text).sliced(copied);
  return result;
}

}  // namespace opsdesk
