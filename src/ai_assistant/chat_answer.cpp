/*
 * Builds chat-completion request bodies and reads the service's answers. payload assembles a
 * request, message_content takes the reply text out of the first choice, and parse and
 * parse_content turn bytes or the model's text into one JSON value. Before parsing, the bytes are
 * checked as UTF-8 and lone surrogate escapes are rewritten to U+FFFD so the JSON reader accepts
 * them. decode_utf8_lossy turns arbitrary reply bytes into text that can be shown in an error
 * message.
 */
#include "ai_assistant/chat_answer.h"

#include <boost/json.hpp>
#include <string_view>

#include "common/json_text.h"
#include "common/utf8.h"

namespace opsdesk::chat {
namespace {

namespace json = boost::json;

// One chat message as a {"role", "content"} object.
json::object message(const char* role, const QString& content) {
  json::object object;
  object["role"] = role;
  object["content"] = to_json_string(content);
  return object;
}

}  // namespace

AIError connection_error(const QString& reason) {
  return AIError(QStringLiteral("AI 接口连接失败：%1").arg(reason));
}

json::object payload(const QString& model, const QString& system_prompt, const QString& user_message,
                     const json::value& temperature, std::int64_t max_tokens) {
  json::object body;
  body["model"] = to_json_string(model);
  // The system message must come before the user message.
  body["messages"] = json::array{message("system", system_prompt), message("user", user_message)};
  body["response_format"] = json::object{{"type", "json_object"}};
  body["stream"] = false;
  // Stored as the caller's JSON value, so the caller decides whether it is written as a double or
  // a whole number.
  body["temperature"] = temperature;
  body["max_tokens"] = max_tokens;
  return body;
}

// Every step returns none on the wrong shape: {"choices": []}, a first choice that is not an
// object, or a null content all give none.
std::optional<QString> message_content(const json::value& answer) {
  const json::object* object = answer.if_object();
  if (!object) return std::nullopt;
  const json::value* choices = object->if_contains("choices");
  if (!choices || !choices->is_array() || choices->get_array().empty()) return std::nullopt;
  const json::object* first = choices->get_array().front().if_object();
  if (!first) return std::nullopt;
  const json::value* message = first->if_contains("message");
  if (!message || !message->is_object()) return std::nullopt;
  const json::value* content = message->get_object().if_contains("content");
  if (!content || !content->is_string()) return std::nullopt;
  return to_qstring(content->get_string());
}

namespace {

// Reads four hex digits at `at`, in either case; for example "00e9" gives 0xE9 = 233. Gives none
// if fewer than four characters remain or any character is not a hex digit.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + unsigned(digit);
  }
  return value;
}

// A "\u" escape of half a surrogate pair without its other half is well-formed JSON that our
// reader refuses; in an answer it stands for U+FFFD. The escape is rewritten in place (same
// length, so positions in fault descriptions stay right). Returns the text unchanged, or the
// rewritten copy in `rewritten`.
std::string_view with_lone_surrogates_replaced(std::string_view text, std::string& rewritten) {
  // Escapes are looked at only inside strings. A one-character escape is stepped over as a whole,
  // so an escaped quote does not end the string.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        ++i;  // a one-character escape, such as \" or \\ .
        continue;
      }
      const std::optional<unsigned> unit = hex4(text, i + 2);
      if (!unit) continue;  // malformed: the reader reports it
      const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
      const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
      if (high && i + 12 <= text.size() && text.substr(i + 6, 2) == "\\u") {
        const std::optional<unsigned> next = hex4(text, i + 8);
        if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
          // Together with the loop's ++i this moves 12 characters, past both escapes.
          i += 11;  // a whole pair
          continue;
        }
      }
      if (high || low) {
        // The copy is made on the first replacement only, so text with no lone surrogate is
        // returned without copying. Because each replacement has the same length, positions in the
        // copy match those in `text`.
        if (rewritten.empty()) rewritten.assign(text);
        rewritten.replace(i, 6, "\\uFFFD");
      }
      // With the loop's ++i this passes the whole six-character escape. When a high unit is
      // followed by something other than a low unit, the following escape is examined on its own
      // in a later step.
      i += 5;
    }
  }
  return rewritten.empty() ? text : std::string_view(rewritten);
}

}  // namespace

std::optional<json::value> parse(QByteArrayView text, QString& reason, JsonNumbers numbers) {
  const std::string_view view(text.data(), std::size_t(text.size()));
  // Ill-formed UTF-8 is reported before any JSON parsing.
  if (invalid_utf8_offset(view)) {
    reason = QStringLiteral("内容不是有效的 UTF-8 编码");
    return std::nullopt;
  }
  // The returned view may point into `rewritten`, so it is declared here, where it outlives the
  // parse_json call.
  std::string rewritten;
  return parse_json(with_lone_surrogates_replaced(view, rewritten), reason, numbers);
}

std::optional<json::value> parse_content(const QString& content, QString& reason) {
  // At most one leading U+FEFF is skipped.
  return parse(QStringView(content).sliced(content.startsWith(QChar(0xFEFF)) ? 1 : 0).toUtf8(), reason,
               JsonNumbers::AsWritten);
}

QString decode_utf8_lossy(QByteArrayView bytes) {
  const std::string_view view(bytes.data(), std::size_t(bytes.size()));
  QString text;
  text.reserve(bytes.size());
  // Well-formed runs are decoded in one piece. For example, the bytes "a", 0xFF, "b" flush "a" at
  // i = 1, add U+FFFD, move run to 2, and the final flush adds "b".
  std::size_t run = 0;  // start of the well-formed bytes not yet decoded
  std::size_t i = 0;
  while (i < view.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(view, i);
    if (!sequence.valid) {
      text += utf8_text(std::string_view(view.data() + run, i - run));
      text += QChar::ReplacementCharacter;
      run = i + sequence.length;
    }
    i += sequence.length;
  }
  text += utf8_text(std::string_view(view.data() + run, view.size() - run));
  return text;
}

}  // namespace opsdesk::chat
