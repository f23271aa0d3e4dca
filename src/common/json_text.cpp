#include "common/json_text.h"

#include <QStringEncoder>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>

namespace opsdesk {
namespace {

namespace json = boost::json;

bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void append_string(std::string& out, json::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();  // start of the characters not yet written
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    if (!needs_escape(*p)) continue;
    out.append(run, p);
    run = p + 1;
    switch (*p) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(*p);
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
      }
    }
  }
  out.append(run, end);
  out += '"';
}

template <typename Number>
void append_number(std::string& out, Number number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

void append_double(std::string& out, double number) {
  // JSON has no NaN or infinity; a parsed value never holds them.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  append_number(out, number);
}

// Deep enough for any file a person writes; Boost's default of 32 would reject valid files.
constexpr std::size_t kMaxDepth = 1000;

QString describe_parse_error(const json::error_code& error) {
  if (error == json::error::syntax) return QStringLiteral("语法错误");
  if (error == json::error::extra_data) return QStringLiteral("JSON 值之后还有多余内容");
  if (error == json::error::incomplete) return QStringLiteral("JSON 内容不完整");
  if (error == json::error::too_deep) return QStringLiteral("嵌套层数过多");
  return QString::fromStdString(error.message());
}

// Line and column (both from 1, the column in characters) of a byte offset in UTF-8 text.
QString position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column);
}

}  // namespace

std::optional<json::value> parse_json(std::string_view text, QString& fault) {
  json::parse_options options;
  options.max_depth = kMaxDepth;
  json::stream_parser parser({}, options);
  // The whole value lives in one growing arena: fast to build and freed at once.
  parser.reset(json::make_shared_resource<json::monotonic_resource>(text.size() * 2));
  json::error_code error;
  const std::size_t consumed = parser.write(text.data(), text.size(), error);
  if (!error) parser.finish(error);
  if (error) {
    fault = QStringLiteral("%1（%2）").arg(describe_parse_error(error), position_of(text, consumed));
    return std::nullopt;
  }
  return parser.release();
}

JsonWriter& JsonWriter::key(std::string_view utf8) {
  before_value();
  append_string(out_, utf8);
  out_ += compact_ ? ":" : ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) {
  before_value();
  append_string(out_, utf8);
  return *this;
}

std::string_view JsonWriter::utf8(QStringView text) {
  QStringEncoder encoder(QStringEncoder::Utf8);
  scratch_.resize(std::size_t(encoder.requiredSpace(text.size())));
  char* const end = encoder.appendToBuffer(scratch_.data(), text);
  return std::string_view(scratch_.data(), std::size_t(end - scratch_.data()));
}

JsonWriter& JsonWriter::value(const json::value& value) {
  if (value.is_array()) {
    begin_array();
    for (const json::value& element : value.get_array()) this->value(element);
    return end_array();
  }
  if (value.is_object()) {
    begin_object();
    for (const json::key_value_pair& member : value.get_object()) key(member.key()).value(member.value());
    return end_object();
  }
  before_value();
  append_scalar(value);
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  levels_.push_back({});
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && !compact_) {
    out_ += newline_;
    out_.append(levels_.size() * 2, ' ');
  }
  out_ += bracket;
  return *this;
}

// Separates a value from the one before it and puts it on a line of its own, except right after
// its member name.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (!compact_) {
    out_ += newline_;
    out_.append(levels_.size() * 2, ' ');
  }
}

void JsonWriter::append_scalar(const json::value& value) {
  switch (value.kind()) {
    case json::kind::bool_:
      out_ += value.get_bool() ? "true" : "false";
      break;
    case json::kind::int64:
      append_number(out_, value.get_int64());
      break;
    case json::kind::uint64:
      append_number(out_, value.get_uint64());
      break;
    case json::kind::double_:
      append_double(out_, value.get_double());
      break;
    case json::kind::string:
      append_string(out_, value.get_string());
      break;
    default:
      out_ += "null";  // null; containers are written by value()
  }
}

std::string json_written_form(const json::value& value, std::string_view newline) {
  JsonWriter writer(newline);
  writer.value(value);
  return std::move(writer.text());
}

std::string json_compact_form(const json::value& value) {
  JsonWriter writer({}, true);
  writer.value(value);
  return std::move(writer.text());
}

QString json_value_text(const json::value& value) {
  switch (value.kind()) {
    case json::kind::string:
      return to_qstring(value.get_string());
    case json::kind::null:
      return {};
    default:
      return utf8_text(json_compact_form(value));
  }
}

QString json_member_text(const json::object& object, std::string_view key) {
  const json::value* member = object.if_contains(key);
  return member ? json_value_text(*member) : QString();
}

}  // namespace opsdesk
