#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <boost/json.hpp>
#include <functional>
#include <variant>

#include "ai_assistant/ai_config.h"
#include "ai_assistant/chat_transport.h"
#include "common/json_text.h"

namespace opsdesk::testing {

// Stands in for the chat service: records every request and answers from a script, in order.
class ScriptedChatTransport : public ChatTransport {
 public:
  struct Request {
    QUrl url;
    QByteArray api_key;
    QByteArray body;
    boost::json::value json() const { return boost::json::parse(std::string_view(body.data(), body.size())); }
  };
  // An HTTP answer, or the message of a failure to reach the service.
  using Answer = std::variant<ChatReply, QString>;

  // A chat-completion answer whose message content is `content`.
  static Answer chat(const QString& content) {
    const boost::json::object message{{"role", "assistant"}, {"content", to_json_string(content)}};
    const boost::json::object answer{
        {"choices", boost::json::array{boost::json::object{{"index", 0}, {"message", message}}}}};
    return ChatReply{200, QByteArray::fromStdString(boost::json::serialize(answer))};
  }
  static Answer status(int code, const QByteArray& body) { return ChatReply{code, body}; }

  QList<Answer> answers;                            // taken in order
  QList<Request> requests;                          // in order of sending
  std::function<void(const Request&)> on_request;  // runs while the request "waits"

  void answer(Answer next) { answers.append(std::move(next)); }

  ChatReply post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) override {
    requests.append({url, api_key, body});
    if (on_request) on_request(requests.last());
    if (answers.isEmpty()) throw AIError(QStringLiteral("AI 接口连接失败：no scripted answer"));
    const Answer next = answers.takeFirst();
    if (const auto* failure = std::get_if<QString>(&next)) throw AIError(*failure);
    return std::get<ChatReply>(next);
  }
};

}  // namespace opsdesk::testing
