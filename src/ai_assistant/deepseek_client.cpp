#include "ai_assistant/deepseek_client.h"

#include <QUrl>
#include <algorithm>
#include <boost/json.hpp>
#include <new>

#include "ai_assistant/chat_answer.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

// A header value carries printable ASCII only; anything else would corrupt the request.
bool fits_in_header(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

QString without_trailing_slashes(QString text) {
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

// An address as written, without the user name and password in front of its host: they are
// never shown.
QString without_user_info(const QString& address) {
  const qsizetype scheme_end = address.indexOf(QLatin1String("://"));
  const qsizetype authority = scheme_end < 0 ? 0 : scheme_end + 3;
  qsizetype authority_end = authority;
  while (authority_end < address.size() && !QStringView(u"/?#").contains(address.at(authority_end)))
    ++authority_end;
  const qsizetype at = address.lastIndexOf(QLatin1Char('@'), authority_end - 1);
  if (at < authority) return address;
  return address.left(authority) + address.sliced(at + 1);
}

// What stands for a secret in a message: its first three characters, if it is long enough to
// keep it secret with them shown, and "****".
QString mask_of(const QString& secret) {
  return (secret.size() >= 12 ? secret.left(3) : QString()) + QStringLiteral("****");
}

// `message` with every occurrence of `secret` (as it is, escaped as JSON writes it, or
// percent-encoded) replaced by its mask. Secrets shorter than eight characters are left alone:
// they turn up inside ordinary words, and replacing them there would garble the message.
QString masked(QString message, const QString& secret) {
  if (secret.size() < 8) return message;
  const QString mask = mask_of(secret);
  const std::string json = json_compact_form(json::value(to_json_string(secret)));
  const QString forms[] = {secret, utf8_text(json).sliced(1).chopped(1),
                           QString::fromLatin1(QUrl::toPercentEncoding(secret))};
  for (const QString& form : forms) message.replace(form, mask);
  return message;
}

}  // namespace

DeepSeekClient::DeepSeekClient(const QString& given_base_url, const QString& given_model,
                               const QString& given_api_key, ChatTransport& transport)
    : base_url(without_trailing_slashes(given_base_url)),
      model(given_model),
      api_key(given_api_key),
      transport_(transport) {}

json::value DeepSeekClient::_post_json(const QString& path, const json::object& payload) {
  // No message shows the key or the password of the address, whoever put them there.
  const QUrl url(base_url + path);
  try {
    return post_json_to(url, payload);
  } catch (const AIError& error) {
    throw AIError(masked(masked(error.message(), api_key), url.password()));
  } catch (const std::bad_alloc&) {
    throw AIError(QStringLiteral("内存不足，无法完成 AI 请求。"));
  }
}

json::value DeepSeekClient::post_json_to(const QUrl& url, const json::object& payload) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty())
    throw chat::connection_error(QStringLiteral("接口地址「%1」不是以 http:// 或 https:// 开头的完整地址")
                                     .arg(without_user_info(base_url)));
  if (!fits_in_header(api_key))
    throw AIError(QStringLiteral("API Key 中含有不能放入请求头的字符，请检查 API Key。"));

  const std::string body = json_compact_form(payload);
  const ChatReply reply =
      transport_.post(url, api_key.toLatin1(), QByteArray(body.data(), qsizetype(body.size())));
  if (reply.status < 200 || reply.status > 299)
    throw AIError(QStringLiteral("AI 接口请求失败：HTTP %1 %2")
                      .arg(QString::number(reply.status), chat::decode_utf8_lossy(reply.body)));

  QString reason;
  std::optional<json::value> value = chat::parse(reply.body, reason);
  if (!value) throw AIError(QStringLiteral("AI 接口返回非 JSON 内容：%1").arg(reason));
  return std::move(*value);
}

}  // namespace opsdesk
