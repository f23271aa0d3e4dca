#include "storage/project_file_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <boost/json/basic_parser_impl.hpp>
#include <string>

#include "common/json_text.h"
#include "common/utf8.h"
#include "storage/id_table.h"
#include "storage/project.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

// A string or member name that the parser hands over in pieces (it has escapes in it).
class Pieces {
 public:
  void add(std::string_view piece) {
    if (done_) text_.clear();
    done_ = false;
    text_.append(piece);
  }
  // The whole text, given its last piece; valid until the next call.
  std::string_view finish(std::string_view last) {
    if (done_) return last;
    done_ = true;
    text_.append(last);
    return text_;
  }

 private:
  std::string text_;
  bool done_ = true;
};

// Whether a text may begin or end with white space that QString::trimmed() removes: ASCII
// blanks and controls 9 to 13, or a character from U+0080..U+00BF, U+1000..U+3FFF (where all
// the other white space characters are). Most texts can be told from their two ends' bytes.
bool may_have_blank_ends(std::string_view utf8) {
  if (utf8.empty()) return false;
  const auto ascii_blank = [](unsigned char byte) { return byte == ' ' || (byte >= 9 && byte <= 13); };
  const auto blank_lead = [&](unsigned char lead) {
    return ascii_blank(lead) || lead == 0xC2 || (lead >= 0xE1 && lead <= 0xE3);
  };
  if (blank_lead(static_cast<unsigned char>(utf8.front()))) return true;
  const auto last = static_cast<unsigned char>(utf8.back());
  if (last < 0x80) return ascii_blank(last);
  std::size_t lead = utf8.size() - 1;  // of the last character
  while (lead > 0 && (static_cast<unsigned char>(utf8[lead]) & 0xC0) == 0x80) --lead;
  return blank_lead(static_cast<unsigned char>(utf8[lead]));
}

// The text trimmed of white space at both ends.
QString trimmed_text(std::string_view utf8) {
  QString text = utf8_text(utf8);
  return may_have_blank_ends(utf8) ? std::move(text).trimmed() : text;
}

// The handler part that every reader shares: what the parser requires besides the events.
struct HandlerBase {
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  // `utf8` as it stands in the text (unescaped and untrimmed), or an empty view.
  std::string_view source_of(std::string_view utf8) const {
    const bool inside = utf8.data() >= text.data() && utf8.data() + utf8.size() <= text.data() + text.size();
    return inside && !may_have_blank_ends(utf8) ? utf8 : std::string_view();
  }

  std::string_view text;

  // Stops the parse: the text is left to the general reader.
  static bool refuse(json::error_code& error) {
    error = json::error::syntax;
    return false;
  }
};

std::string_view view(json::string_view text) { return {text.data(), text.size()}; }

// The six kinds as the program writes them, so that a kind is told without building its text.
const std::string_view kVpnTypesUtf8[] = {"aTrust", "Hillstone Secure Connect", "easy connect",
                                          "FortiClient VPN", "网页登录", "无VPN"};

// The kind's place in VPN_TYPES, or -1; the text is trimmed first.
qsizetype kind_index(std::string_view utf8) {
  for (qsizetype i = 0; i < qsizetype(std::size(kVpnTypesUtf8)); ++i)
    if (same_utf8(utf8, kVpnTypesUtf8[i])) return i;
  return VPN_TYPES.indexOf(utf8_text(utf8).trimmed());
}

// The projects' ids in UTF-8, to tell a repeated one once all are read. A text must stay valid
// until then (the file's text, or `own_`).
class Ids {
 public:
  explicit Ids(std::size_t expected) { ids_.reserve(expected); }

  void add(std::string_view id) { ids_.push_back(id); }
  // An id that does not stand in the text as it is: kept in its UTF-8 form. (Two texts with
  // lone surrogates may look alike in UTF-8: the caller then takes the general reader, which
  // tells them apart.)
  void add(const QString& id) { ids_.push_back(own_.emplace_back(id.toStdString())); }

  bool repeated() const { return IdTable(ids_).repeated(); }

 private:
  std::vector<std::string_view> ids_;
  std::deque<std::string> own_;
};

// Texts that many projects share, such as the MDM version, made once: the last few distinct
// ones are kept with their UTF-8 form.
class SharedTexts {
 public:
  QString text(std::string_view utf8) {
    for (Entry& entry : entries_)
      if (same_utf8(entry.utf8, utf8) && !entry.utf8.empty()) return entry.text;
    Entry& entry = entries_[next_++ % std::size(entries_)];
    entry.utf8.assign(utf8);
    entry.text = trimmed_text(utf8);
    return entry.text;
  }

 private:
  struct Entry {
    std::string utf8;
    QString text;
  };
  Entry entries_[4];
  std::size_t next_ = 0;
};

class ProjectsHandler : public HandlerBase {
 public:
  QList<StoredProject> projects;

  QList<ProjectSource>* sources = nullptr;

  // About 160 bytes per project in the written form; a little too much costs nothing.
  explicit ProjectsHandler(std::string_view whole) : ids_(whole.size() / 128) {
    text = whole;
    projects.reserve(qsizetype(whole.size() / 128));
  }
  // Where the values stand goes to `kept`, with room made at once.
  void keep_sources(QList<ProjectSource>* kept) {
    sources = kept;
    if (sources) sources->reserve(projects.capacity());
  }

  // Whether a project's id repeats an earlier one's; once the text is read.
  bool ids_repeat() const { return ids_.repeated(); }

  bool on_array_begin(json::error_code& error) { return open(error, true); }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_object_begin(json::error_code& error) { return open(error, false); }
  bool on_object_end(std::size_t, json::error_code& error) {
    if (--depth_ == 1) return finish(error);
    return true;
  }

  bool on_key_part(json::string_view piece, std::size_t, json::error_code&) {
    if (depth_ == 2) key_.add(view(piece));
    return true;
  }
  bool on_key(json::string_view last, std::size_t, json::error_code&) {
    if (depth_ == 2) field_ = field_of(key_.finish(view(last)));
    return true;
  }

  bool on_string_part(json::string_view piece, std::size_t, json::error_code&) {
    if (depth_ == 2 && field_ != Field::none) value_.add(view(piece));
    return true;
  }
  bool on_string(json::string_view last, std::size_t, json::error_code& error) {
    if (depth_ < 2) return refuse(error);
    if (depth_ == 2 && field_ != Field::none) set(value_.finish(view(last)));
    return true;
  }
  bool on_null(json::error_code& error) {
    if (depth_ < 2) return refuse(error);
    if (depth_ == 2 && field_ != Field::none) set({});
    return true;
  }
  // Numbers and truth values: anywhere but in an ignored member, the general reader's turn.
  bool on_int64(std::int64_t, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_double(double, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_bool(bool, json::error_code& error) { return other_scalar(error); }

 private:
  enum class Field { none, id, project_name, vpn_type, mdm_version };

  static Field field_of(std::string_view key) {
    // The four names differ in length.
    switch (key.size()) {
      case 2:
        return same_utf8(key, "id") ? Field::id : Field::none;
      case 12:
        return same_utf8(key, "project_name") ? Field::project_name : Field::none;
      case 8:
        return same_utf8(key, "vpn_type") ? Field::vpn_type : Field::none;
      case 11:
        return same_utf8(key, "mdm_version") ? Field::mdm_version : Field::none;
      default:
        return Field::none;
    }
  }

  // Depth 0 is outside the array, 1 inside it, 2 inside a project; deeper only in ignored members.
  bool open(json::error_code& error, bool array) {
    if (depth_ == 0 ? !array : (depth_ == 1 ? array : (depth_ == 2 && field_ != Field::none)))
      return refuse(error);
    if (depth_ == 1) {
      current_ = {};
      source_ = {};
      kind_ = -1;
    }
    ++depth_;
    return true;
  }

  bool other_scalar(json::error_code& error) {
    return depth_ < 2 || (depth_ == 2 && field_ != Field::none) ? refuse(error) : true;
  }

  void set(std::string_view utf8) {
    switch (field_) {
      case Field::id:
        source_.id = source_of(utf8);
        // As names below: a change reads an id that stands in the text as it is from there.
        if (sources && source_.id.data())
          current_.id.clear();
        else
          current_.id = trimmed_text(utf8);
        break;
      case Field::project_name:
        source_.project_name = source_of(utf8);
        // A change reads a name that stands in the text as it is from there.
        if (sources && source_.project_name.data())
          current_.project_name.clear();
        else
          current_.project_name = trimmed_text(utf8);
        break;
      case Field::vpn_type:
        kind_ = kind_index(utf8);
        source_.vpn_type = source_of(utf8);
        break;
      case Field::mdm_version:
        current_.mdm_version = versions_.text(utf8);
        source_.mdm_version = source_of(utf8);
        break;
      case Field::none:
        break;
    }
  }

  bool finish(json::error_code& error) {
    const bool no_id = source_.id.data() ? source_.id.empty() : current_.id.isEmpty();
    if (no_id || kind_ < 0) return refuse(error);
    if (source_.id.data())
      ids_.add(source_.id);
    else
      ids_.add(current_.id);
    current_.vpn_type = VPN_TYPES[kind_];
    projects.append(std::move(current_));
    if (sources) sources->append(source_);
    return true;
  }

  int depth_ = 0;
  Field field_ = Field::none;
  Pieces key_, value_;
  StoredProject current_;
  qsizetype kind_ = -1;
  ProjectSource source_;
  Ids ids_;
  SharedTexts versions_;
};

class CredentialsHandler : public HandlerBase {
 public:
  CredentialsText result;

  QList<CredentialSource>* sources = nullptr;

  CredentialsHandler(std::string_view whole, const QList<StoredProject>& projects,
                     const QList<ProjectSource>* project_sources)
      : projects_(projects), project_sources_(project_sources) {
    text = whole;
    const std::size_t text_size = whole.size();
    result.entries.reserve(std::min(qsizetype(text_size / 64), projects.size() + 16));
    result.entry_of.resize(projects.size(), -1);
  }

  // As for the projects.
  void keep_sources(QList<CredentialSource>* kept) {
    sources = kept;
    if (sources) sources->reserve(result.entries.capacity());
  }

  bool on_array_begin(json::error_code& error) {
    if (depth_ < 2 || (depth_ == 2 && field_ != Field::none)) return refuse(error);
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_object_begin(json::error_code& error) {
    if (depth_ == 2 && field_ != Field::none) return refuse(error);
    if (depth_ == 1) {
      current_ = {std::move(id_), {}, std::nullopt};
      source_ = {id_source_, {}};
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    if (--depth_ == 1) {
      // A password of an older file moves to the secret store under the entry's id: made here.
      if (current_.legacy_password && current_.id.isEmpty() && source_.id.data())
        current_.id = utf8_text(source_.id);
      result.entries.append(std::move(current_));
      if (sources) sources->append(source_);
    }
    if (depth_ == 0) result.joined = in_order_ == result.entries.size();
    return true;
  }

  bool on_key_part(json::string_view piece, std::size_t, json::error_code&) {
    if (depth_ <= 2) key_.add(view(piece));
    return true;
  }
  bool on_key(json::string_view last, std::size_t, json::error_code&) {
    if (depth_ == 1) take_id(key_.finish(view(last)));
    if (depth_ == 2) field_ = field_of(key_.finish(view(last)));
    return true;
  }

  bool on_string_part(json::string_view piece, std::size_t, json::error_code&) {
    if (depth_ == 2 && field_ != Field::none) value_.add(view(piece));
    return true;
  }
  bool on_string(json::string_view last, std::size_t, json::error_code& error) {
    if (depth_ < 2) return refuse(error);
    if (depth_ == 2 && field_ != Field::none) {
      const std::string_view utf8 = value_.finish(view(last));
      if (field_ == Field::vpn_user) source_.vpn_user = source_of(utf8);
      // As with names, a change reads an account that stands in the text as it is from there.
      set(sources && field_ == Field::vpn_user && source_.vpn_user.data() ? QString() : utf8_text(utf8));
    }
    return true;
  }
  bool on_null(json::error_code& error) {
    if (depth_ < 2) return refuse(error);
    if (depth_ == 2 && field_ != Field::none) set(QString());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_double(double, json::string_view, json::error_code& error) { return other_scalar(error); }
  bool on_bool(bool, json::error_code& error) { return other_scalar(error); }

 private:
  enum class Field { none, vpn_user, vpn_password };

  static Field field_of(std::string_view key) {
    if (key == "vpn_user") return Field::vpn_user;
    if (key == "vpn_password") return Field::vpn_password;
    return Field::none;
  }

  bool other_scalar(json::error_code& error) {
    return depth_ < 2 || (depth_ == 2 && field_ != Field::none) ? refuse(error) : true;
  }

  void set(QString value) {
    if (field_ == Field::vpn_user)
      current_.vpn_user = std::move(value);
    else
      current_.legacy_password = std::move(value);
  }

  // The id of the next entry: the next project's own text when it is that project's id.
  void take_id(std::string_view utf8) {
    id_source_ = utf8.data() >= text.data() && utf8.data() + utf8.size() <= text.data() + text.size()
                     ? utf8
                     : std::string_view();
    while (next_project_ < projects_.size()) {
      const qsizetype project = next_project_++;
      // A project read for a change may have its id only in the text; then so has its entry.
      const std::string_view id_text = project < project_sources_size() ? (*project_sources_)[project].id
                                                                        : std::string_view();
      if (id_text.data() ? same_utf8(utf8, id_text) : same_ascii(utf8, projects_[project].id)) {
        id_ = projects_[project].id;
        if (id_.isEmpty() && !id_source_.data()) id_ = utf8_text(utf8);  // the key had escapes
        result.entry_of[project] = result.entries.size();
        ++in_order_;
        return;
      }
      // A project without an entry (no VPN) is passed over.
    }
    // An entry out of order, or of no project: the join is left to the caller.
    next_project_ = projects_.size();
    id_ = utf8_text(utf8);
  }

  // Whether UTF-8 `utf8` and `text` are the same ASCII text (other texts are joined by the caller).
  static bool same_ascii(std::string_view utf8, const QString& text) {
    if (qsizetype(utf8.size()) != text.size()) return false;
    const QChar* unit = text.constData();
    for (const char c : utf8)
      if (static_cast<unsigned char>(c) >= 0x80 || (unit++)->unicode() != static_cast<unsigned char>(c)) return false;
    return true;
  }

  // Depth 0 is outside the object, 1 inside it, 2 inside an entry; deeper only in ignored members.
  int depth_ = 0;
  Field field_ = Field::none;
  Pieces key_, value_;
  QString id_;
  std::string_view id_source_;
  CredentialEntry current_;
  CredentialSource source_;
  qsizetype project_sources_size() const { return project_sources_ ? project_sources_->size() : 0; }

  const QList<StoredProject>& projects_;
  const QList<ProjectSource>* project_sources_;
  qsizetype next_project_ = 0;  // the project whose entry may come next
  qsizetype in_order_ = 0;      // entries met in the projects' order
};

json::parse_options reader_options() {
  json::parse_options options;
  options.allow_invalid_utf8 = true;  // the text was checked when it was read
  return options;
}

enum class Plain { read, refused, other };

// The text of a string that runs from `at` (past its opening quote) to its closing quote, which
// `at` is then past; false where an escape, a control character or the end of the text comes
// first, the string not being plain.
[[gnu::always_inline]] inline bool plain_string(const char*& at, const char* end, json::string_view& text) {
  const char* const start = at;
  at = find_escaped(at, end);
  if (at == end || *at != '"') return false;
  text = json::string_view(start, std::size_t(at++ - start));
  return true;
}

// Reads JSON made only of objects, arrays and strings without escapes (the form the program
// writes its files in) straight into the handler's events, just as the full parser hands them
// over for such a text, without its machinery for all of JSON and for text that comes in
// pieces. Anything else (numbers, true, false, null, escapes, deep nesting, any fault) is
// `other`, for the full parser to read from the start; `refused` when the handler refused it.
template <typename Handler>
Plain read_plain(std::string_view text, Handler& handler) {
  // Well short of the full parser's limit, so that what it would find too deep is left to it.
  const std::size_t max_depth = reader_options().max_depth / 2;
  struct Open {
    bool object;
    std::size_t size;  // members or elements so far
  };
  std::vector<Open> open;
  const char* at = text.data();
  const char* const end = at + text.size();
  json::error_code error;
  const auto skip_blanks = [&] {
    while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
  };
  // The string that starts at `at`, past its closing quote; false where it is not plain.
  const auto string = [&](json::string_view& out) { return plain_string(++at, end, out); };
  json::string_view piece;
  if (!handler.on_document_begin(error)) return Plain::refused;
  bool member = false;  // a member of an object comes next, not a bare value
  for (;;) {
    if (member) {
      skip_blanks();
      if (at == end || *at != '"' || !string(piece)) return Plain::other;
      if (!handler.on_key(piece, piece.size(), error)) return Plain::refused;
      skip_blanks();
      if (at == end || *at++ != ':') return Plain::other;
    }

    // A value; or a container opens, and unless it closes right away, its first value or member
    // comes next.
    skip_blanks();
    if (at == end) return Plain::other;
    if (*at == '"') {
      if (!string(piece)) return Plain::other;
      if (!handler.on_string(piece, piece.size(), error)) return Plain::refused;
      if (!open.empty()) ++open.back().size;
    } else if (*at == '{' || *at == '[') {
      const bool object = *at++ == '{';
      if (open.size() >= max_depth) return Plain::other;
      if (!(object ? handler.on_object_begin(error) : handler.on_array_begin(error))) return Plain::refused;
      open.push_back({object, 0});
      skip_blanks();
      if (at == end || *at != (object ? '}' : ']')) {
        member = object;
        continue;
      }
    } else {
      return Plain::other;
    }

    // Then the next value or member, or the end of the innermost container or of the text.
    for (;;) {
      skip_blanks();
      if (open.empty()) {
        if (at != end) return Plain::other;
        return handler.on_document_end(error) ? Plain::read : Plain::refused;
      }
      if (at == end) return Plain::other;
      const Open innermost = open.back();
      if (*at == ',') {
        ++at;
        member = innermost.object;
        break;
      }
      if (*at++ != (innermost.object ? '}' : ']')) return Plain::other;
      open.pop_back();
      if (!(innermost.object ? handler.on_object_end(innermost.size, error)
                             : handler.on_array_end(innermost.size, error)))
        return Plain::refused;
      if (!open.empty()) ++open.back().size;
    }
  }
}

// Reads text in exactly the written form of an array of objects, or an object of objects, whose
// members are strings without escapes: the form of both files as the program writes them.
// Every blank is where the writer puts it, so the reader compares fixed pieces and looks only
// for the end of each string; it hands the handler the events the plain reader would. Text in
// any other form is `other`, for the plain reader to read from the start.
template <typename Handler>
Plain read_written(std::string_view text, Handler& handler) {
  const char* at = text.data();
  const char* const end = at + text.size();
  json::error_code error;
  // Whether `piece` (a literal) stands at `at`; if so, passes over it.
  const auto skip = [&]<std::size_t size>(const char (&piece)[size]) {
    constexpr std::size_t length = size - 1;
    if (std::size_t(end - at) < length || std::memcmp(at, piece, length) != 0) return false;
    at += length;
    return true;
  };
  if (text.size() < 3 || (*at != '[' && *at != '{')) return Plain::other;
  const bool object = *at++ == '{';
  const bool crlf = *at == '\r';
  const auto skip_line = [&] { return crlf ? skip("\r\n") : skip("\n"); };
  // A string's text up to its closing quote, which is passed over; false where it is not plain.
  json::string_view piece;
  const auto string = [&] { return plain_string(at, end, piece); };
  if (!handler.on_document_begin(error) || !(object ? handler.on_object_begin(error) : handler.on_array_begin(error)))
    return Plain::refused;
  std::size_t count = 0;  // elements or members at the top
  if (*at != (object ? '}' : ']')) {
    do {
      if (!skip_line() || !skip("  ")) return Plain::other;
      if (object) {
        if (!skip("\"") || !string() || !skip(": ")) return Plain::other;
        if (!handler.on_key(piece, piece.size(), error)) return Plain::refused;
      }
      if (!skip("{")) return Plain::other;
      if (!handler.on_object_begin(error)) return Plain::refused;
      std::size_t members = 0;
      do {
        if (!skip_line() || !skip("    \"") || !string() || !skip(": \"")) return Plain::other;
        if (!handler.on_key(piece, piece.size(), error)) return Plain::refused;
        if (!string()) return Plain::other;
        if (!handler.on_string(piece, piece.size(), error)) return Plain::refused;
        ++members;
      } while (skip(","));
      if (!skip_line() || !skip("  }")) return Plain::other;
      if (!handler.on_object_end(members, error)) return Plain::refused;
      ++count;
    } while (skip(","));
    if (!skip_line()) return Plain::other;
  }
  if (!(object ? skip("}") : skip("]")) || !skip_line() || at != end) return Plain::other;
  if (!(object ? handler.on_object_end(count, error) : handler.on_array_end(count, error)) ||
      !handler.on_document_end(error))
    return Plain::refused;
  return Plain::read;
}

// Reads the whole text into a handler made from `args` and set up by `prepare`: the reader of
// the written form first, then, where the text is in another form, the plain reader, and where
// it is not plain, the full parser, each with a new handler. The handler that read the text
// (in `plain` or `full`), or none when it refused the text or the text is not JSON.
template <typename Handler, typename Prepare, typename... Args>
Handler* read_text(std::string_view text, std::optional<Handler>& plain,
                   std::optional<json::basic_parser<Handler>>& full, Prepare prepare, const Args&... args) {
  prepare(plain.emplace(args...));
  Plain outcome = read_written(text, *plain);
  if (outcome == Plain::other) {
    prepare(plain.emplace(args...));
    outcome = read_plain(text, *plain);
  }
  switch (outcome) {
    case Plain::read:
      return &*plain;
    case Plain::refused:
      return nullptr;
    case Plain::other:
      break;
  }
  prepare(full.emplace(reader_options(), args...).handler());
  json::error_code error;
  const std::size_t consumed = full->write_some(false, text.data(), text.size(), error);
  return !error && consumed == text.size() ? &full->handler() : nullptr;
}

}  // namespace

std::optional<QList<StoredProject>> read_projects_text(std::string_view text, QList<ProjectSource>* sources) {
  std::optional<ProjectsHandler> plain;
  std::optional<json::basic_parser<ProjectsHandler>> full;
  const auto prepare = [sources](ProjectsHandler& handler) {
    if (sources) sources->clear();
    handler.keep_sources(sources);
  };
  ProjectsHandler* const handler = read_text(text, plain, full, prepare, text);
  if (!handler || handler->ids_repeat()) {
    if (sources) sources->clear();
    return std::nullopt;
  }
  return std::move(handler->projects);
}

std::optional<CredentialsText> read_credentials_text(std::string_view text,
                                                     const QList<StoredProject>& projects,
                                                     QList<CredentialSource>* sources,
                                                     const QList<ProjectSource>* project_sources) {
  std::optional<CredentialsHandler> plain;
  std::optional<json::basic_parser<CredentialsHandler>> full;
  const auto prepare = [sources](CredentialsHandler& handler) {
    if (sources) sources->clear();
    handler.keep_sources(sources);
  };
  CredentialsHandler* const handler = read_text(text, plain, full, prepare, text, projects, project_sources);
  if (!handler) {
    if (sources) sources->clear();
    return std::nullopt;
  }
  CredentialsText& result = handler->result;
  if (!result.joined) result.entry_of.clear();
  return std::move(result);
}

}  // namespace opsdesk
