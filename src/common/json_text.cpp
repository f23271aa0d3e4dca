/*
 * Reads JSON text into Boost.JSON values, writes values back as text, and turns values into
 * QStrings. parse_json builds the whole value in one arena. In AsWritten mode, NumbersAsWritten
 * stores each number as a string that starts with kNumberTextMark; json_number_text recognises
 * that mark, and JsonWriter writes such strings out bare again, so numbers keep their written form
 * through a read and a write. JsonWriter appends to one buffer and keeps a stack of levels that
 * places commas, line breaks and indentation.
 */
#include "common/json_text.h"

#include <QStringEncoder>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>

namespace opsdesk {
namespace {

namespace json = boost::json;

void append_string(std::string& out, json::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();  // start of the characters not yet written
  const char* const end = text.data() + text.size();
  // Each pass appends the untouched run before p, then the escape for *p, and resumes just after
  // it; the final run is appended once no escaped character is left.
  for (const char* p; (p = find_escaped(run, end)) != end;) {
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
  // to_chars writes plain digits for integers and the shortest round-trip text for doubles; 32
  // bytes hold any of these.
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
  // Offsets beyond the text are clamped. Continuation bytes (10xxxxxx) add no column, so a
  // multi-byte character counts once: in "a中b", offset 4, just past 中, gives column 3.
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

// Leads a string that holds a number's text; the byte 0xFF never occurs in valid UTF-8.
constexpr char kNumberTextMark = '\xFF';

// Builds a value as Boost.JSON's own parser does, except that every number is kept as the text it
// was written with (see JsonNumbers::AsWritten).
class NumbersAsWritten {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  // The value stack allocates in the given storage, so the finished value lives there.
  explicit NumbersAsWritten(json::storage_ptr storage) { stack_.reset(std::move(storage)); }
  json::value release() { return stack_.release(); }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  // Members and elements pile up on the stack as they arrive; closing builds the container from
  // the last size entries.
  bool on_object_end(std::size_t size, json::error_code&) {
    stack_.push_object(size);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t size, json::error_code&) {
    stack_.push_array(size);
    return true;
  }
  // Long keys and strings arrive in parts; push_chars keeps each part until on_key or on_string
  // completes it.
  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    stack_.push_chars(part);
    return true;
  }
  bool on_key(json::string_view last, std::size_t, json::error_code&) {
    stack_.push_key(last);
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, json::error_code&) {
    stack_.push_chars(part);
    return true;
  }
  bool on_string(json::string_view last, std::size_t, json::error_code&) {
    stack_.push_string(last);
    return true;
  }
  bool on_number_part(json::string_view part, json::error_code&) {
    number_.append(part);
    return true;
  }
  // The converted values are dropped and only the written text is kept, so "1.50" keeps its zero
  // and an integer too large for 64 bits keeps its digits.
  bool on_int64(std::int64_t, json::string_view last, json::error_code&) { return push_number(last); }
  bool on_uint64(std::uint64_t, json::string_view last, json::error_code&) { return push_number(last); }
  bool on_double(double, json::string_view last, json::error_code&) { return push_number(last); }
  bool on_bool(bool value, json::error_code&) {
    stack_.push_bool(value);
    return true;
  }
  bool on_null(json::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  bool push_number(json::string_view last) {
    number_.append(last);
    // The mark goes in as a first part and the number's text as the last, giving one string such
    // as the mark followed by "-1.5e3".
    stack_.push_chars(json::string_view(&kNumberTextMark, 1));
    stack_.push_string(number_);
    number_.clear();
    return true;
  }

  json::value_stack stack_;
  std::string number_;  // the number's text so far
};

// Only the depth changes; comments, trailing commas and invalid UTF-8 stay rejected as by default.
json::parse_options parse_options() {
  json::parse_options options;
  options.max_depth = kMaxDepth;
  return options;
}

std::optional<json::value> failed_parse(std::string_view text, std::size_t consumed, const json::error_code& error,
                                        QString& fault) {
  fault = QStringLiteral("%1（%2）").arg(describe_parse_error(error), position_of(text, consumed));
  return std::nullopt;
}

}  // namespace

std::optional<json::value> parse_json(std::string_view text, QString& fault, JsonNumbers numbers) {
  // The whole value lives in one growing arena: fast to build and freed at once.
  json::storage_ptr arena = json::make_shared_resource<json::monotonic_resource>(text.size() * 2);
  json::error_code error;
  if (numbers == JsonNumbers::AsWritten) {
    json::basic_parser<NumbersAsWritten> parser(parse_options(), arena);
    // more=false marks the text as the whole input, so an unfinished document fails here.
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    if (error) return failed_parse(text, consumed, error, fault);
    return parser.handler().release();
  }
  json::stream_parser parser({}, parse_options());
  parser.reset(std::move(arena));
  // write reports text left after a complete value, and finish reports a document that ended
  // early.
  const std::size_t consumed = parser.write(text.data(), text.size(), error);
  if (!error) parser.finish(error);
  if (error) return failed_parse(text, consumed, error, fault);
  return parser.release();
}

std::optional<std::string_view> json_number_text(const json::value& value) {
  const json::string* text = value.if_string();
  // Any string without the leading mark is ordinary text; substr(1) drops the mark.
  if (!text || text->empty() || text->front() != kNumberTextMark) return std::nullopt;
  return std::string_view(*text).substr(1);
}

JsonWriter& JsonWriter::key(std::string_view utf8) {
  before_value();
  append_string(out_, utf8);
  out_ += compact_ ? ":" : ": ";
  // Tells the next before_value to add no comma or line break, which keeps the value on its key's
  // line.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) {
  before_value();
  append_string(out_, utf8);
  return *this;
}

JsonWriter& JsonWriter::written(std::string_view text) {
  before_value();
  out_ += text;
  return *this;
}

std::string_view JsonWriter::utf8(QStringView text) {
  QStringEncoder encoder(QStringEncoder::Utf8);
  // requiredSpace gives an upper bound, so one resize suffices and the view covers only the bytes
  // written; the view points into scratch_ and holds only until the next call.
  scratch_.resize(std::size_t(encoder.requiredSpace(text.size())));
  char* const end = encoder.appendToBuffer(scratch_.data(), text);
  return std::string_view(scratch_.data(), std::size_t(end - scratch_.data()));
}

JsonWriter& JsonWriter::value(const json::value& value) {
  // Containers recurse element by element; each member is written as key() followed by its value.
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
  // An empty container closes right after its opening bracket, as "[]"; otherwise the closing
  // bracket goes on a new line, indented to the enclosing level at two spaces per level.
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
      // Number text kept by AsWritten goes out bare, so "1.50" is written back unchanged.
      if (const std::optional<std::string_view> number = json_number_text(value))
        out_ += *number;
      else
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
  // Compact output has no line breaks or indentation, and it writes ":" without a space.
  JsonWriter writer({}, true);
  writer.value(value);
  return std::move(writer.text());
}

QString json_value_text(const json::value& value) {
  // Strings give their text and AsWritten numbers their written form; other scalars and containers
  // give compact JSON, e.g. true gives "true" and [1, 2] gives "[1,2]".
  switch (value.kind()) {
    case json::kind::string:
      if (const std::optional<std::string_view> number = json_number_text(value)) return utf8_text(*number);
      return to_qstring(value.get_string());
    case json::kind::null:
      return {};
    default:
      return utf8_text(json_compact_form(value));
  }
}

QString json_member_text(const json::object& object, std::string_view key) {
  // A missing member and a null member both give empty text.
  const json::value* member = object.if_contains(key);
  return member ? json_value_text(*member) : QString();
}

}  // namespace opsdesk
