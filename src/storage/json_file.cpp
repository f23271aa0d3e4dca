#include "storage/json_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <boost/json.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "storage/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

#ifdef Q_OS_WIN
constexpr std::string_view kLineBreak = "\r\n";
#else
constexpr std::string_view kLineBreak = "\n";
#endif

// Deep enough for any file a person writes; the default of 32 would reject valid files.
constexpr std::size_t kMaxDepth = 1000;

fs::path native_path(const QString& path) { return fs::path(path.toStdU16String()); }

[[noreturn]] void fail(JsonFileError::Kind kind, const QString& detail) { throw JsonFileError(kind, detail); }

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, surrogates and code points above U+10FFFF are ill-formed), or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Most of a data file is ASCII: skip it eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t block;
      std::memcpy(&block, data + i, 8);
      if (block & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > size) return i;
    if (data[i + 1] < low || data[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k)
      if ((data[i + k] & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::nullopt;
}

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

json::value parse_text(std::string_view text) {
  json::parse_options options;
  options.max_depth = kMaxDepth;
  json::stream_parser parser({}, options);
  // The whole value lives in one growing arena: fast to build and freed at once.
  parser.reset(json::make_shared_resource<json::monotonic_resource>(text.size() * 2));
  json::error_code error;
  const std::size_t consumed = parser.write(text.data(), text.size(), error);
  if (!error) parser.finish(error);
  if (error)
    fail(JsonFileError::Kind::InvalidJson,
         QStringLiteral("%1（%2）").arg(describe_parse_error(error), position_of(text, consumed)));
  return parser.release();
}

QString random_part() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString part;
  for (int i = 0; i < 12; ++i) part += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
  return part;
}

// Removes the temporary file on every way out of a write, unless it was renamed away.
class TemporaryFileGuard {
 public:
  ~TemporaryFileGuard() {
    if (!path_.isEmpty()) QFile::remove(path_);  // a failure to remove is ignored
  }
  void track(const QString& path) { path_ = path; }
  void release() { path_.clear(); }

 private:
  QString path_;
};

// Creates the temporary file exclusively, drawing another name when one is taken.
void open_temporary(QFile& file, const QString& directory, const QString& file_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.setFileName(QStringLiteral("%1/.%2.%3.tmp").arg(directory, file_name, random_part()));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    if (!QFileInfo::exists(file.fileName())) fail(JsonFileError::Kind::Unwritable, file.errorString());
  }
  fail(JsonFileError::Kind::Unwritable, QStringLiteral("无法创建临时文件"));
}

}  // namespace

QString get_app_dir() {
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  const QString resolved = executable.canonicalFilePath();
  return QFileInfo(resolved.isEmpty() ? executable.absoluteFilePath() : resolved).absolutePath();
}

json::value _load_json(const QString& path, json::value default_value) {
  if (!QFileInfo::exists(path)) return default_value;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(JsonFileError::Kind::Unreadable, file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) fail(JsonFileError::Kind::Unreadable, file.errorString());
  const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
  if (const auto offset = first_invalid_utf8(text))
    fail(JsonFileError::Kind::Unreadable,
         QStringLiteral("位置 %1 的字节 0x%2 不是有效的 UTF-8 编码")
             .arg(*offset)
             .arg(uint(static_cast<unsigned char>(text[*offset])), 2, 16, QLatin1Char('0')));
  return parse_text(text);
}

void _write_json(const QString& path, const json::value& value) {
  const QFileInfo target(path);
  const QString directory = target.absolutePath();
  std::error_code error;
  fs::create_directories(native_path(directory), error);
  if (error) fail(JsonFileError::Kind::Unwritable, QString::fromStdString(error.message()));

  TemporaryFileGuard guard;
  QFile file;
  open_temporary(file, directory, target.fileName());
  guard.track(file.fileName());

  std::string text = json_written_form(value, kLineBreak);
  text += kLineBreak;
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush())
    fail(JsonFileError::Kind::Unwritable, file.errorString());
#ifdef Q_OS_UNIX
  if (::fsync(file.handle()) != 0)
    fail(JsonFileError::Kind::Unwritable, QString::fromLocal8Bit(std::strerror(errno)));
#endif
  file.close();
  if (file.error() != QFileDevice::NoError) fail(JsonFileError::Kind::Unwritable, file.errorString());

  fs::rename(native_path(file.fileName()), native_path(target.absoluteFilePath()), error);
  if (error) fail(JsonFileError::Kind::Unwritable, QString::fromStdString(error.message()));
  guard.release();
}

}  // namespace opsdesk
