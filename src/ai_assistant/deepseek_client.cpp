#include "ai_assistant/deepseek_client.h"

#include <QUrl>
#include <algorithm>
#include <boost/json.hpp>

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

}  // namespace

DeepSeekClient::DeepSeekClient(const QString& given_base_url, const QString& given_model,
                               const QString& given_api_key, ChatTransport& transport)
    : base_url(without_trailing_slashes(given_base_url)),
      model(given_model),
      api_key(given_api_key),
      transport_(transport) {}

json::value DeepSeekClient::_post_json(const QString& path, const json::object& payload) {
  const QUrl url(base_url + path);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty())
    throw chat::connection_error(
        QStringLiteral("接口地址「%1」不是以 http:// 或 https:// 开头的完整地址").arg(base_url));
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
