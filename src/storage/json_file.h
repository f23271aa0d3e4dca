#pragma once

#include <QString>
#include <QtGlobal>
#include <boost/json/value.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "storage/line_break.h"

namespace opsdesk {

// The directory that holds the program's executable, absolute and with symbolic links
// resolved. Every data file lives there unless a store is given another directory.
QString get_app_dir();

// The largest data file that is read: a larger one is refused as unreadable instead of being
// held in memory several times over. Thousands of projects take a few megabytes.
inline constexpr qint64 MAX_JSON_FILE_BYTES = qint64(64) << 20;

// Why reading or writing one of the data files failed; each store turns this into its own
// message. `detail` is a finished Chinese description of what went wrong (an operating system
// error keeps its own text only where no Chinese one is known).
class JsonFileError : public std::exception {
 public:
  enum class Kind { Unreadable, InvalidJson, Unwritable };
  JsonFileError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const noexcept { return kind_; }
  const QString& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return "JSON file error"; }

 private:
  Kind kind_;
  QString detail_;
};

// The file's JSON value, or `default_value` when nothing exists at `path` (a symbolic link to
// nothing counts as nothing). Only a regular file, or a link to one, of at most
// MAX_JSON_FILE_BYTES is read; anything else standing there (a directory, a FIFO, a device) is
// unreadable, and opening it never waits. Throws JsonFileError (Unreadable or InvalidJson).
boost::json::value _load_json(const QString& path, boost::json::value default_value);

// The two halves of _load_json, for a reader that takes the text apart itself: the file's
// well-formed UTF-8 text (none when nothing exists at `path`; throws Unreadable), and the JSON
// value of such a text (throws InvalidJson, with the fault's line and column).
std::optional<std::string> _read_json_text(const QString& path);
boost::json::value _parse_json_text(std::string_view text);

// Replaces the file at `path` atomically with the written form of `value` and one line break,
// creating the directory when it is missing. Throws JsonFileError (Unwritable); the target
// then keeps its previous content and no temporary file is left behind.
//
// The new content goes to ".{name}.{random}.tmp" beside the target, created 0600 and locked
// (flock) while it is written, then renamed over the target. Before that, temporary files of
// the same target that nobody holds locked (left by a copy of the program that was killed) are
// removed. The replaced file gets the default mode (0666 without the umask), or the old file's
// permissions where those are stricter: a bit either of them denies stays denied.
//
// When `path` is a symbolic link (or a chain of them), the link stays: the file it points to is
// replaced in its own directory. A link whose directory is missing is unwritable, nothing is
// created there. Something other than a regular file at the target is unwritable too.
// Lines end with `line_break`.
//
// On Windows the same is done by windows_file::replace: the temporary file is open without
// sharing while it is written, flushed with FlushFileBuffers and moved over the target; the
// new file gets the permissions Windows gives a new file in its directory.
void _write_json(const QString& path, const boost::json::value& value,
                 std::string_view line_break = PLATFORM_LINE_BREAK);

// The same for what `writer` has written, for data that is not held as a JSON value; the writer
// comes from json_file_writer(), and the file ends with one of its line breaks.
void _write_json(const QString& path, JsonWriter& writer);
JsonWriter json_file_writer(std::string_view line_break = PLATFORM_LINE_BREAK);

}  // namespace opsdesk
