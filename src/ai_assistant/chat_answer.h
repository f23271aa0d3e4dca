#pragma once

#include <QByteArrayView>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>

#include "ai_assistant/ai_config.h"
#include "common/json_text.h"

// Pieces shared by the two chat-completion requests and the transport; internal to the AI
// assistant.
namespace opsdesk::chat {

// "AI 接口连接失败：{reason}": the service could not be reached, or not asked.
AIError connection_error(const QString& reason);

// A request body: model, the system and the user message, JSON object answers, no streaming,
// the given temperature (a double, or a whole number to be written as one) and token limit.
boost::json::object payload(const QString& model, const QString& system_prompt, const QString& user_message,
                            const boost::json::value& temperature, std::int64_t max_tokens);

// choices[0].message.content of an answer, when the answer has that shape and it is text.
std::optional<QString> message_content(const boost::json::value& answer);

// Parses the model's message content as one JSON value, as parse() does. A byte order mark in
// front of the JSON text is passed over, as JSON readers may do. What the model writes is only
// ever shown as text, so its numbers keep the digits it wrote (JsonNumbers::AsWritten).
std::optional<boost::json::value> parse_content(const QString& content, QString& reason);

// Parses `text` as one JSON value. On failure returns none and sets `reason` to a description
// of the fault (not UTF-8, or the JSON fault with its line and column).
std::optional<boost::json::value> parse(QByteArrayView text, QString& reason,
                                        JsonNumbers numbers = JsonNumbers::Values);

// `bytes` decoded as UTF-8, every ill-formed sequence (each maximal subpart of one, as Unicode
// recommends) replaced by one U+FFFD.
QString decode_utf8_lossy(QByteArrayView bytes);

}  // namespace opsdesk::chat
