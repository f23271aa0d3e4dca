#include "ai_assistant/secret_masking.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace opsdesk {
namespace {

// The words that make a name a secret's name, in lower case.
constexpr QStringView kSecretWords[] = {u"password", u"passwd",     u"pwd",        u"secret",     u"token",
                                        u"apikey",   u"api-key",    u"api_key",    u"accesskey",  u"access-key",
                                        u"access_key", u"credential"};

bool is_name_character(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'.' || c == u'-';
}

bool is_blank(QChar c) { return c == u' ' || c == u'\t'; }

bool names_a_secret(QStringView name) {
  if (name == u"PWD" || name == u"OLDPWD") return false;  // the shell's working directories
  for (const QStringView word : kSecretWords)
    if (name.contains(word, Qt::CaseInsensitive)) return true;
  return false;
}

bool is_secret_value(QStringView value) {
  return !value.isEmpty() && value != SECRET_MASK && !value.startsWith(u"${");
}

struct Span {
  qsizetype start, end;
};

// Where the value after a secret's name, which ends at `end`, stands: none when no value follows.
// `before` is the character in front of the name.
std::optional<Span> value_after(QStringView text, qsizetype start, qsizetype end) {
  const qsizetype size = text.size();
  const QChar before = start > 0 ? text[start - 1] : QChar();
  const auto run_until = [&](qsizetype from, auto stops) {
    qsizetype to = from;
    while (to < size && !stops(text[to])) ++to;
    return Span{from, to};
  };
  // A parameter of an address: "?password=v", "&token=v", ";password=v".
  if ((before == u'?' || before == u'&' || before == u';') && end < size && text[end] == u'=')
    return run_until(end + 1, [](QChar c) {
      return c.isSpace() || c == u'&' || c == u';' || c == u'#' || c == u'"' || c == u'\'';
    });
  // "name=v", "name = v", "name: v", "name : v".
  qsizetype at = end;
  while (at < size && is_blank(text[at])) ++at;
  const bool blank_before = at > end;
  if (at < size && (text[at] == u'=' || text[at] == u':')) {
    const bool equals = text[at] == u'=';
    qsizetype from = at + 1;
    while (from < size && is_blank(text[from])) ++from;
    const bool blank_after = from > at + 1;
    // "=" stands alone or with blanks on both sides; a blank after "=" alone ends the value.
    if (!equals || blank_before == blank_after) {
      if (from < size && (text[from] == u'"' || text[from] == u'\'')) {
        const QChar quote = text[from];
        const Span inner = run_until(from + 1, [quote](QChar c) { return c == quote || c == u'\n' || c == u'\r'; });
        if (inner.end < size && text[inner.end] == quote) return inner;  // the quotes stay
        return std::nullopt;
      }
      return run_until(from, [](QChar c) { return c.isSpace() || c == u'"' || c == u'\''; });
    }
  }
  // "--name v": an option followed by a value that is no option itself.
  if (text[start] == u'-' && blank_before && at < size && !text[at].isSpace() && text[at] != u'-')
    return run_until(at, [](QChar c) { return c.isSpace(); });
  return std::nullopt;
}

}  // namespace

MaskedText mask_secrets(const QString& text) {
  QList<Span> spans;
  // The password of an address's user information: "scheme://user:v@host".
  static const QRegularExpression user_information(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s/@:]*:([^\s/@]+)@)"));
  QRegularExpressionMatchIterator matches = user_information.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    if (is_secret_value(match.capturedView(1))) spans.append({match.capturedStart(1), match.capturedEnd(1)});
  }
  // Values after the names of secrets. Each run of name characters is looked at once, so the
  // time stays linear whatever the text.
  const QStringView view(text);
  for (qsizetype i = 0; i < view.size();) {
    if (!is_name_character(view[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < view.size() && is_name_character(view[i])) ++i;
    if (!names_a_secret(view.sliced(start, i - start))) continue;
    const std::optional<Span> value = value_after(view, start, i);
    if (!value || !is_secret_value(view.sliced(value->start, value->end - value->start))) continue;
    spans.append(*value);
    i = value->end;  // what the value holds is not read again
  }

  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  MaskedText result;
  qsizetype copied = 0;  // text before this has been written to the result
  for (const Span& span : spans) {
    if (span.start < copied) continue;  // inside a value already masked
    result.text += view.sliced(copied, span.start - copied);
    result.text += SECRET_MASK;
    copied = span.end;
    ++result.masked;
  }
  result.text += view.sliced(copied);
  return result;
}

}  // namespace opsdesk
