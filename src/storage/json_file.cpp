#include "storage/json_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "common/utf8.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

#ifdef Q_OS_WIN
constexpr std::string_view kLineBreak = "\r\n";
#else
constexpr std::string_view kLineBreak = "\n";
#endif

fs::path native_path(const QString& path) { return fs::path(path.toStdU16String()); }

[[noreturn]] void fail(JsonFileError::Kind kind, const QString& detail) { throw JsonFileError(kind, detail); }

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
  if (const auto offset = invalid_utf8_offset(text))
    fail(JsonFileError::Kind::Unreadable,
         QStringLiteral("位置 %1 的字节 0x%2 不是有效的 UTF-8 编码")
             .arg(*offset)
             .arg(uint(static_cast<unsigned char>(text[*offset])), 2, 16, QLatin1Char('0')));
  QString fault;
  std::optional<json::value> value = parse_json(text, fault);
  if (!value) fail(JsonFileError::Kind::InvalidJson, fault);
  return std::move(*value);
}

JsonWriter json_file_writer() { return JsonWriter(kLineBreak); }

void _write_json(const QString& path, const json::value& value) {
  JsonWriter writer = json_file_writer();
  writer.value(value);
  _write_json(path, writer);
}

void _write_json(const QString& path, JsonWriter& writer) {
  const QFileInfo target(path);
  const QString directory = target.absolutePath();
  std::error_code error;
  fs::create_directories(native_path(directory), error);
  if (error) fail(JsonFileError::Kind::Unwritable, QString::fromStdString(error.message()));

  TemporaryFileGuard guard;
  QFile file;
  open_temporary(file, directory, target.fileName());
  guard.track(file.fileName());

  std::string& text = writer.text();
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
