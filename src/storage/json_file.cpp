#include "storage/json_file.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QDir>

#include "storage/windows_file.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <boost/json.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "common/utf8.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

[[noreturn]] void fail(JsonFileError::Kind kind, const QString& detail) { throw JsonFileError(kind, detail); }

QString too_large(qint64 size) {
  return QStringLiteral("文件过大（%1 字节），超过了 %2 MiB 的上限").arg(size).arg(MAX_JSON_FILE_BYTES >> 20);
}

// The JSON reader names a few faults in English; the rest of the description (the position)
// is already ours.
QString chinese_fault(const QString& fault) {
  struct Known {
    json::error code;
    QString text;
  };
  static const Known known[] = {
      {json::error::exponent_overflow, QStringLiteral("数字的指数超出范围")},
      // The reader mixes up these two depending on where its input buffer ends.
      {json::error::illegal_leading_surrogate, QStringLiteral("\\u 转义中的代理项不成对")},
      {json::error::illegal_trailing_surrogate, QStringLiteral("\\u 转义中的代理项不成对")},
      {json::error::expected_hex_digit, QStringLiteral("\\u 转义中应为十六进制数字")},
      {json::error::expected_utf16_escape, QStringLiteral("高位代理项后面应为 \\u 转义的低位代理项")},
      {json::error::object_too_large, QStringLiteral("对象的成员过多")},
      {json::error::array_too_large, QStringLiteral("数组的元素过多")},
      {json::error::key_too_large, QStringLiteral("成员名过长")},
      {json::error::string_too_large, QStringLiteral("字符串过长")},
  };
  for (const Known& entry : known) {
    const QString english = QString::fromStdString(json::make_error_code(entry.code).message());
    if (fault.startsWith(english)) return entry.text % fault.mid(english.size());
  }
  // Any other English description gives way to a general one; the position stays.
  const qsizetype position = fault.indexOf(QStringLiteral("（"));
  const QString lead = fault.left(position);
  for (const QChar c : lead)
    if (c.unicode() > 0x7F) return fault;
  return QStringLiteral("JSON 内容无效") % (position < 0 ? QString() : fault.mid(position));
}

// The text when it is well-formed UTF-8; else the first byte that is not.
std::string checked_utf8(std::string text) {
  if (const auto offset = invalid_utf8_offset(text))
    fail(JsonFileError::Kind::Unreadable,
         QStringLiteral("位置 %1 的字节 0x%2 不是有效的 UTF-8 编码")
             .arg(*offset)
             .arg(uint(static_cast<unsigned char>(text[*offset])), 2, 16, QLatin1Char('0')));
  return text;
}

#ifndef Q_OS_WIN

namespace fs = std::filesystem;

// More links in a row than the system itself follows (40 on Linux) is a loop.
constexpr int kMaxLinkHops = 40;
constexpr int kRandomPartLength = 12;
constexpr std::string_view kTemporarySuffix = ".tmp";


std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString display(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The operating system's error in Chinese where we know it, else the system's own text.
QString system_error_text(int error) {
  switch (error) {
    case EACCES:
      return QStringLiteral("没有访问权限");
    case EPERM:
      return QStringLiteral("操作不被允许");
    case ENOENT:
      return QStringLiteral("文件或目录不存在");
    case ENOTDIR:
      return QStringLiteral("路径中的某一级不是目录");
    case EISDIR:
      return QStringLiteral("目标是一个目录");
    case ENOTEMPTY:
      return QStringLiteral("目录不为空");
    case EEXIST:
      return QStringLiteral("已有同名的文件或目录");
    case ENOSPC:
      return QStringLiteral("磁盘空间不足");
    case EDQUOT:
      return QStringLiteral("超出磁盘配额");
    case EROFS:
      return QStringLiteral("文件系统是只读的");
    case EFBIG:
      return QStringLiteral("文件大小超出限制");
    case ELOOP:
      return QStringLiteral("符号链接层数过多");
    case ENAMETOOLONG:
      return QStringLiteral("路径过长");
    case EIO:
      return QStringLiteral("输入输出错误");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("打开的文件过多");
    case EBUSY:
      return QStringLiteral("文件正被占用");
    case EXDEV:
      return QStringLiteral("不能跨文件系统替换文件");
    case ENOMEM:
      return QStringLiteral("内存不足");
    default:
      return QStringLiteral("%1（错误码 %2）").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
  }
}

QString system_failure(const QString& lead_in, int error) {
  return lead_in % QStringLiteral("：") % system_error_text(error);
}

QString file_type_name(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("目录");
  if (S_ISFIFO(mode)) return QStringLiteral("命名管道");
  if (S_ISCHR(mode)) return QStringLiteral("字符设备");
  if (S_ISBLK(mode)) return QStringLiteral("块设备");
  if (S_ISSOCK(mode)) return QStringLiteral("套接字");
  return QStringLiteral("特殊文件");
}

// What stands at a path, or at the end of its symbolic link, when that is not a regular file.
QString not_a_regular_file(bool through_link, mode_t mode) {
  return (through_link ? QStringLiteral("符号链接指向的是") : QStringLiteral("此处是")) %
         file_type_name(mode) % QStringLiteral("，不是普通文件");
}

bool is_link(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}


// A file descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::string read_all(const Descriptor& file, const struct stat& status) {
  std::string bytes;
  // One byte more than the file should hold shows a file that grew meanwhile.
  bytes.resize(std::size_t(std::min<qint64>(status.st_size, MAX_JSON_FILE_BYTES) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (qint64(filled) > MAX_JSON_FILE_BYTES)
        fail(JsonFileError::Kind::Unreadable, too_large(qint64(filled)));
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, std::size_t(MAX_JSON_FILE_BYTES) + 1));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      fail(JsonFileError::Kind::Unreadable, system_failure(QStringLiteral("读取文件出错"), errno));
    if (count == 0) break;
    filled += std::size_t(count);
  }
  bytes.resize(filled);
  return bytes;
}

QString random_part() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString part;
  for (int i = 0; i < kRandomPartLength; ++i)
    part += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
  return part;
}

// The directory part of a path and its last part; "." for a bare name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string join_path(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + '/' + name;
}

// The file a write really replaces: `path` itself, or where its chain of symbolic links ends.
// The links are followed by their text, so that a relative link counts from its own directory
// as the system resolves it.
std::string link_target(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
      if (length < 0)
        fail(JsonFileError::Kind::Unwritable,
             system_failure(QStringLiteral("无法读取符号链接 %1").arg(display(path)), errno));
      if (std::size_t(length) < link.size()) {
        link.resize(std::size_t(length));
        break;
      }
      link.resize(link.size() * 2);
    }
    path = link.starts_with('/') ? link : join_path(split_path(path).first, link);
  }
  fail(JsonFileError::Kind::Unwritable, system_error_text(ELOOP));
}

// What a new file gets: 0666 without the process's umask. The umask is read from the process
// status, since setting it to learn it would briefly change it for every thread.
mode_t default_file_mode() {
  std::optional<mode_t> mask;
  if (const Descriptor status(open_retrying("/proc/self/status", O_RDONLY | O_CLOEXEC)); status.get() >= 0) {
    char buffer[4096];
    const ssize_t length = ::read(status.get(), buffer, sizeof buffer - 1);
    if (length > 0) {
      buffer[length] = '\0';
      if (const char* line = std::strstr(buffer, "\nUmask:")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(line + 7, &end, 8);
        if (end != line + 7) mask = mode_t(value);
      }
    }
  }
  if (!mask) {
    mask = ::umask(022);
    ::umask(*mask);
  }
  return 0666 & ~*mask;
}

bool is_temporary_name(std::string_view name, std::string_view target_name) {
  if (!name.starts_with('.')) return false;
  name.remove_prefix(1);
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(1);
  name.remove_suffix(kTemporarySuffix.size());
  if (name.size() != std::size_t(kRandomPartLength)) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the temporary files of `target_name` that a killed writer left behind. A writer holds
// an exclusive flock on its temporary file until it has renamed it, so one that can be locked
// here belongs to nobody. Best effort: what cannot be opened, locked or removed stays.
void remove_stale_temporaries(const std::string& directory, const std::string& target_name) {
  DIR* const listing = ::opendir(directory.c_str());
  if (!listing) return;
  const int directory_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const char* const name = entry->d_name;
    if (!is_temporary_name(name, target_name)) continue;
    const Descriptor file(
        ::openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat locked {};
    struct stat current {};
    if (file.get() < 0 || ::fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // A writer may have renamed the file away between the opening and the locking.
    if (::fstatat(directory_fd, name, &current, AT_SYMLINK_NOFOLLOW) == 0 &&
        current.st_dev == locked.st_dev && current.st_ino == locked.st_ino)
      ::unlinkat(directory_fd, name, 0);
  }
  ::closedir(listing);
}

// The temporary file of one write: created exclusively with mode 0600 and locked until the
// write ends; removed again unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& directory, const std::string& target_name, bool through_link) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = join_path(
          directory, '.' + target_name + '.' + random_part().toStdString() + std::string(kTemporarySuffix));
      fd_ = open_retrying(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno == EEXIST) continue;
      if (fd_ < 0) {
        const int error = errno;
        path_.clear();
        if (error == ENOENT && through_link)
          fail(JsonFileError::Kind::Unwritable,
               QStringLiteral("符号链接指向的目录 %1 不存在").arg(display(directory)));
        fail(JsonFileError::Kind::Unwritable,
             system_failure(QStringLiteral("无法在 %1 中创建临时文件").arg(display(directory)), error));
      }
      // Another copy removing stale files may have locked the new file first, or even removed
      // it already: then it is left to that copy and another name is drawn.
      struct stat status {};
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        abandon();
        continue;
      }
      if (::fstat(fd_, &status) == 0 && status.st_nlink == 0) {
        abandon();
        continue;
      }
      return;
    }
    fail(JsonFileError::Kind::Unwritable,
         QStringLiteral("无法在 %1 中创建临时文件：可用的文件名都已被占用").arg(display(directory)));
  }
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void renamed() { path_.clear(); }

 private:
  void abandon() {
    ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
};

void write_fully(const TemporaryFile& file, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(file.fd(), text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      fail(JsonFileError::Kind::Unwritable, system_failure(QStringLiteral("写入临时文件失败"), errno));
    text.remove_prefix(std::size_t(count));
  }
}

#endif  // !Q_OS_WIN

}  // namespace

QString get_app_dir() {
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  const QString resolved = executable.canonicalFilePath();
  return QFileInfo(resolved.isEmpty() ? executable.absoluteFilePath() : resolved).absolutePath();
}

#ifdef Q_OS_WIN
namespace {
std::wstring windows_path(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }
}  // namespace

std::optional<std::string> _read_json_text(const QString& path) {
  try {
    windows_file::Outcome outcome = windows_file::read(windows_path(path), MAX_JSON_FILE_BYTES);
    switch (outcome.status) {
      case windows_file::Status::ok:
        return checked_utf8(std::move(outcome.bytes));
      case windows_file::Status::not_found:
        return std::nullopt;
      case windows_file::Status::too_large:
        fail(JsonFileError::Kind::Unreadable, too_large(qint64(outcome.size)));
      case windows_file::Status::not_a_file:
      case windows_file::Status::failed:
        break;
    }
    fail(JsonFileError::Kind::Unreadable, QString::fromStdWString(windows_file::describe(outcome)));
  } catch (const std::bad_alloc&) {
    fail(JsonFileError::Kind::Unreadable, QStringLiteral("内存不足，无法读取文件"));
  }
}
#else
std::optional<std::string> _read_json_text(const QString& path) {
  const std::string name = native(path);
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail(JsonFileError::Kind::Unreadable, system_failure(QStringLiteral("无法访问文件"), errno));
  }
  if (!S_ISREG(status.st_mode))
    fail(JsonFileError::Kind::Unreadable, not_a_regular_file(is_link(name), status.st_mode));
  if (status.st_size > MAX_JSON_FILE_BYTES) fail(JsonFileError::Kind::Unreadable, too_large(status.st_size));

  // Without waiting: should a FIFO or a device have taken the file's place since, opening it
  // must not block, and what it is shows below.
  const Descriptor file(open_retrying(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0)
    fail(JsonFileError::Kind::Unreadable, system_failure(QStringLiteral("无法打开文件"), errno));
  if (::fstat(file.get(), &status) != 0)
    fail(JsonFileError::Kind::Unreadable, system_failure(QStringLiteral("无法访问文件"), errno));
  if (!S_ISREG(status.st_mode))
    fail(JsonFileError::Kind::Unreadable, not_a_regular_file(is_link(name), status.st_mode));
  if (status.st_size > MAX_JSON_FILE_BYTES) fail(JsonFileError::Kind::Unreadable, too_large(status.st_size));

  try {
    return checked_utf8(read_all(file, status));
  } catch (const std::bad_alloc&) {
    fail(JsonFileError::Kind::Unreadable, QStringLiteral("内存不足，无法读取文件"));
  }
}
#endif

json::value _parse_json_text(std::string_view text) {
  try {
    QString fault;
    std::optional<json::value> value = parse_json(text, fault);
    if (!value) fail(JsonFileError::Kind::InvalidJson, chinese_fault(fault));
    return std::move(*value);
  } catch (const std::bad_alloc&) {
    fail(JsonFileError::Kind::Unreadable, QStringLiteral("内存不足，无法读取文件"));
  }
}

json::value _load_json(const QString& path, json::value default_value) {
  const std::optional<std::string> text = _read_json_text(path);
  return text ? _parse_json_text(*text) : std::move(default_value);
}

JsonWriter json_file_writer(std::string_view line_break) { return JsonWriter(line_break); }

void _write_json(const QString& path, const json::value& value, std::string_view line_break) {
  JsonWriter writer = json_file_writer(line_break);
  writer.value(value);
  _write_json(path, writer);
}

#ifdef Q_OS_WIN
void _write_json(const QString& path, JsonWriter& writer) {
  std::string& text = writer.text();
  text += writer.newline();
  const windows_file::Outcome outcome = windows_file::replace(windows_path(path), text);
  if (outcome.status != windows_file::Status::ok)
    fail(JsonFileError::Kind::Unwritable, QString::fromStdWString(windows_file::describe(outcome)));
}
#else
void _write_json(const QString& path, JsonWriter& writer) {
  const std::string own_path = native(path);
  const std::string target = link_target(own_path);
  const bool through_link = target != own_path;
  const auto [directory, target_name] = split_path(target);
  if (!through_link) {
    // A missing directory of the data file itself is created; one a link points into is not, as
    // it may be a folder that is not mounted right now.
    std::error_code error;
    fs::create_directories(fs::path(directory), error);
    if (error)
      fail(JsonFileError::Kind::Unwritable,
           system_failure(QStringLiteral("无法创建目录 %1").arg(display(directory)), error.value()));
  }

  mode_t mode = default_file_mode();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode))
      fail(JsonFileError::Kind::Unwritable, not_a_regular_file(through_link, existing.st_mode));
    mode &= existing.st_mode;  // what the old file denies stays denied
  }

  remove_stale_temporaries(directory, target_name);
  TemporaryFile file(directory, target_name, through_link);
  std::string& text = writer.text();
  text += writer.newline();
  write_fully(file, text);
  if (::fchmod(file.fd(), mode) != 0)
    fail(JsonFileError::Kind::Unwritable, system_failure(QStringLiteral("无法设置临时文件的权限"), errno));
  if (::fsync(file.fd()) != 0)
    fail(JsonFileError::Kind::Unwritable, system_failure(QStringLiteral("无法把临时文件写入磁盘"), errno));
  if (::rename(file.path().c_str(), target.c_str()) != 0)
    fail(JsonFileError::Kind::Unwritable,
         system_failure(QStringLiteral("无法用临时文件替换 %1").arg(display(target)), errno));
  file.renamed();
}

#endif

}  // namespace opsdesk
