#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <exception>

#include "common/json_text.h"

namespace opsdesk {

// The directory that holds the program's executable, absolute and with symbolic links
// resolved. Every data file lives there unless a store is given another directory.
QString get_app_dir();

// Why reading or writing one of the data files failed; each store turns this into its own
// message. `detail` is the operating system's, the decoder's or the JSON reader's description.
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

// The file's JSON value, or `default_value` when nothing exists at `path`.
// Throws JsonFileError (Unreadable or InvalidJson).
boost::json::value _load_json(const QString& path, boost::json::value default_value);

// Replaces the file at `path` atomically with the written form of `value` and one line break,
// creating the directory when it is missing. Throws JsonFileError (Unwritable); the target
// then keeps its previous content and no temporary file is left behind.
void _write_json(const QString& path, const boost::json::value& value);

// The same for what `writer` has written, for data that is not held as a JSON value; the writer
// comes from json_file_writer(), which uses the platform's line breaks.
void _write_json(const QString& path, JsonWriter& writer);
JsonWriter json_file_writer();

}  // namespace opsdesk
