/*
 * Turns a free-text description of a log window into a LogTimeResult by asking the chat model.
 * parse_log_time checks the key and the description, then sends the current date and the
 * description with the log-time system prompt. The object that comes back goes to
 * normalize_log_time_result, which trims its four members.
 */
#include "ai_assistant/log_time.h"

#include <boost/json.hpp>

#include "ai_assistant/chat_answer.h"
#include "ai_assistant/deepseek_client.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

}  // namespace

LogTimeResult normalize_log_time_result(const json::object& answer) {
  return {json_member_text(answer, "log_date").trimmed(), json_member_text(answer, "start_time").trimmed(),
          json_member_text(answer, "end_time").trimmed(), json_member_text(answer, "explanation").trimmed()};
}

LogTimeResult DeepSeekClient::parse_log_time(const QString& description, const QString& current_date) {
  // Both checks run before any network traffic, so a missing key or an empty description never
  // costs a request.
  if (api_key.isEmpty()) throw AIError(QStringLiteral("请先配置 DeepSeek API Key。"));
  if (description.trimmed().isEmpty()) throw AIError(QStringLiteral("请先输入日志截取时间描述。"));

  const QString user_message = QStringLiteral("当前日期：") + current_date + QStringLiteral("\n用户描述：") +
                               description + QStringLiteral("\n请解析日志日期、开始时间、结束时间。");
  const json::value answer = _post_json(
      QStringLiteral("/chat/completions"),
      chat::payload(model, LOG_TIME_SYSTEM_PROMPT, user_message, json::value(std::int64_t(0)), 1024));

  // One message for every malformed answer, whatever went wrong.
  const std::optional<QString> content = chat::message_content(answer);
  QString reason;
  // When message_content finds no content, parse_content is not called, and the answer fails with
  // the same error below. The reason that parse_content fills in is not shown to the user.
  const std::optional<json::value> parsed = content ? chat::parse_content(*content, reason) : std::nullopt;
  if (!parsed || !parsed->is_object()) throw AIError(QStringLiteral("AI 未返回有效日志时间 JSON。"));
  return normalize_log_time_result(parsed->get_object());
}

}  // namespace opsdesk
