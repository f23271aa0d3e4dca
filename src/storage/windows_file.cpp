/*
 * Reads whole files under a byte limit and replaces a file by writing a temporary copy beside it
 * and moving that copy over it, with Chinese messages for every result. replace follows the path
 * through links with final_target, creates the directory and clears temporaries left by killed
 * runs. It then creates a temporary under a fresh random name, writes, flushes and closes it, and
 * moves it onto the target. Every failure comes back as an Outcome holding the step and the
 * Windows error code, which describe turns into one sentence.
 */
#include "storage/windows_file.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace opsdesk::windows_file {
namespace {

constexpr std::size_t kRandomPartLength = 12;
constexpr std::wstring_view kTemporarySuffix = L".tmp";

// The default argument is evaluated at each call, so the error code is taken before anything else
// can change it.
Outcome failure(Step step, DWORD error = GetLastError()) {
  Outcome outcome;
  outcome.status = Status::failed;
  outcome.step = step;
  outcome.error = error;
  return outcome;
}

Outcome status_only(Status status) {
  Outcome outcome;
  outcome.status = status;
  return outcome;
}

// Owns a Windows handle and closes it on destruction. INVALID_HANDLE_VALUE, which CreateFileW
// returns on failure, means there is nothing to close.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now; false (and GetLastError) when closing failed.
  bool close() {
    const BOOL closed = CloseHandle(handle_);
    // The handle is marked invalid even when closing fails, so the destructor never closes it a
    // second time.
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The directory (without a trailing separator) and the name of a path.
std::pair<std::wstring, std::wstring> split_path(const std::wstring& path) {
  const auto last = std::find_if(path.rbegin(), path.rend(), is_separator);
  if (last == path.rend()) return {L".", path};
  // This is the index of the last separator. For "C:\data\p.json" it is 7, giving ("C:\data",
  // "p.json"); a separator at index 0 keeps the root, so "\p.json" gives ("\", "p.json").
  const std::size_t at = std::size_t(path.rend() - last) - 1;
  return {at == 0 ? path.substr(0, 1) : path.substr(0, at), path.substr(at + 1)};
}

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Creates the directory and the missing ones above it.
bool create_directories(const std::wstring& directory) {
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // A file standing where the directory should be is reported as ERROR_DIRECTORY, which
    // error_text describes.
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // Up to the drive ("C:"), or as far as the path goes.
  const auto [parent, name] = split_path(directory);
  // For "C:\a\b" this recurses to "C:\a", stops at "C:", and then creates "C:\a" and "C:\a\b". An
  // empty name (a trailing separator) or a parent no shorter than the path also ends the
  // recursion.
  if (!name.empty() && parent.size() < directory.size() && parent.back() != L':' && !create_directories(parent))
    return false;
  // A directory that someone else created in the meantime counts as created.
  return CreateDirectoryW(directory.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The file that `path` names in the end, through symbolic links and junctions, when something
// is there; else `path` itself. Asking the open file for its path finds links of every kind,
// also those that do not show as reparse points (as under Wine).
bool final_target(const std::wstring& path, std::wstring& target, bool& through_link) {
  target = path;
  through_link = false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  through_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The file is opened with no access rights and full sharing, only to ask for its path, so it
  // neither blocks nor is blocked by others. Backup semantics let directories open as well.
  const Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return !through_link;  // a link to nothing cannot be written through
  std::wstring buffer(MAX_PATH, L'\0');
  // On success the call returns the length without the terminator; when the buffer is too small it
  // returns the size needed, terminator included, so the loop grows the buffer and asks again.
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(), DWORD(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return !through_link;
    if (length < buffer.size()) {
      buffer.resize(length);
      target = buffer;
      return true;
    }
    buffer.resize(length + 1);
  }
}

// Matches exactly ".{target}.{twelve ASCII letters or digits}.tmp". For "projects.json" that is a
// 31-unit name: 15 units of prefix, 12 random units and 4 of suffix.
bool is_temporary_name(std::wstring_view name, std::wstring_view target_name) {
  const std::size_t prefix = 1 + target_name.size() + 1;
  if (name.size() != prefix + kRandomPartLength + kTemporarySuffix.size()) return false;
  if (name[0] != L'.' || name.substr(1, target_name.size()) != target_name || name[prefix - 1] != L'.') return false;
  if (name.substr(prefix + kRandomPartLength) != kTemporarySuffix) return false;
  const std::wstring_view random = name.substr(prefix, kRandomPartLength);
  return std::all_of(random.begin(), random.end(), [](wchar_t c) { return std::iswalnum(c) && c < 0x80; });
}

// Removes what a killed copy left; a file that a living copy is writing is open without
// delete sharing, so removing it fails and it stays.
void remove_stale_temporaries(const std::wstring& directory, const std::wstring& target_name) {
  WIN32_FIND_DATAW found;
  // The wildcard also finds other names that begin with a dot and the target's name;
  // is_temporary_name keeps those from being deleted. A failed delete is ignored.
  const std::wstring pattern = directory + L"\\." + target_name + L".*";
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_temporary_name(found.cFileName, target_name))
      DeleteFileW((directory + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Twelve letters and digits that differ from call to call and from process to process.
std::wstring random_part() {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long long counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // The counter makes calls within one clock tick differ, and the process id separates processes.
  // Each round scrambles the state before one of the 36 characters is taken from it.
  unsigned long long state = static_cast<unsigned long long>(now.QuadPart) ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                             (++counter * 0x9E3779B97F4A7C15ull);
  std::wstring part;
  for (std::size_t i = 0; i < kRandomPartLength; ++i) {
    state ^= state >> 33;
    state *= 0xFF51AFD7ED558CCDull;
    state ^= state >> 29;
    part += kAlphabet[state % 36];
  }
  return part;
}

std::wstring error_text(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return L"文件不存在";
    case ERROR_PATH_NOT_FOUND:
      return L"路径不存在";
    case ERROR_ACCESS_DENIED:
      return L"没有访问权限";
    case ERROR_SHARING_VIOLATION:
      return L"文件正被其他程序使用";
    case ERROR_LOCK_VIOLATION:
      return L"文件的一部分已被其他程序锁定";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return L"磁盘空间不足";
    case ERROR_WRITE_PROTECT:
      return L"磁盘处于写保护状态";
    case ERROR_DIRECTORY:
      return L"路径中的某一级不是目录";
    case ERROR_FILENAME_EXCED_RANGE:
      return L"路径过长";
    case ERROR_INVALID_NAME:
      return L"文件名、目录名或卷标语法不正确";
    case ERROR_NOT_READY:
      return L"设备未就绪";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return L"内存不足";
    case ERROR_NOT_SAME_DEVICE:
      return L"不能跨磁盘替换文件";
    case ERROR_CANT_RESOLVE_FILENAME:
      return L"符号链接无法解析";
    default:
      return L"系统错误（错误码 " + std::to_wstring(error) + L"）";
  }
}

}  // namespace

Outcome read(const std::wstring& path, std::uint64_t max_bytes) {
  // Checking the attributes first tells a missing path or a directory apart from a failure to
  // open.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return missing(error) ? status_only(Status::not_found) : failure(Step::open, error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return status_only(Status::not_a_file);
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A link to nothing counts as nothing.
    return missing(error) ? status_only(Status::not_found) : failure(Step::open, error);
  }
  // Pipes, consoles and other devices are refused, since their size says nothing about what they
  // hold.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return status_only(Status::not_a_file);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return failure(Step::read);
  Outcome outcome;
  // When the stated size is already over the limit, only that size is reported and nothing is
  // read.
  if (std::uint64_t(size.QuadPart) > max_bytes) {
    outcome.status = Status::too_large;
    outcome.size = std::uint64_t(size.QuadPart);
    return outcome;
  }
  // The file may grow while it is read: read until its end, but never beyond the limit.
  outcome.bytes.resize(std::size_t(size.QuadPart) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == outcome.bytes.size()) {
      // With max_bytes 100 and a 50-byte file that grows to 120, the 51-byte buffer fills and
      // grows to min(101, 4198) = 101, then fills again. Since 101 > 100, too_large is reported
      // with size 101, the bytes read so far.
      if (filled > max_bytes) {
        outcome.status = Status::too_large;
        outcome.size = filled;
        outcome.bytes.clear();
        return outcome;
      }
      outcome.bytes.resize(std::min<std::size_t>(std::size_t(max_bytes) + 1, filled * 2 + 4096));
    }
    // At most 1 GiB is asked for per call, so the count fits in a DWORD.
    const DWORD wanted = DWORD(std::min<std::size_t>(outcome.bytes.size() - filled, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(file.get(), outcome.bytes.data() + filled, wanted, &count, nullptr)) return failure(Step::read);
    if (count == 0) break;
    filled += count;
  }
  outcome.bytes.resize(filled);
  return outcome;
}

Outcome replace(const std::wstring& path, std::string_view bytes) {
  std::wstring target;
  bool through_link = false;
  // Through a link, the file it points to is replaced and the link itself stays; a link to nothing
  // fails here as Step::open.
  if (!final_target(path, target, through_link)) return failure(Step::open);
  const auto [directory, name] = split_path(target);
  // The data file's own directory is created when missing; one a link points into is not, as it
  // may be on a drive that is not there right now.
  if (!through_link && !create_directories(directory)) return failure(Step::create_directory);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return status_only(Status::not_a_file);

  remove_stale_temporaries(directory, name);
  std::wstring temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  // Up to 100 random names are tried. Only a name that is already taken is retried; any other
  // error ends the attempt.
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = directory + L"\\." + name + L"." + random_part() + std::wstring(kTemporarySuffix);
    // No sharing: while it is written, nobody else opens or removes it.
    created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return failure(Step::create_temporary);
  }
  if (created == INVALID_HANDLE_VALUE) return failure(Step::create_temporary, ERROR_FILE_EXISTS);

  Handle file(created);
  // The error is taken first, since closing and deleting change it. The file must be closed before
  // it can be deleted, because it was opened without delete sharing.
  const auto discard = [&temporary, &file](Step step) {
    const DWORD error = GetLastError();
    if (file.valid()) file.close();
    DeleteFileW(temporary.c_str());
    return failure(step, error);
  };
  // WriteFile may write less than it was asked to, so writing resumes where it stopped, in pieces
  // of at most 1 GiB.
  for (std::string_view rest = bytes; !rest.empty();) {
    DWORD count = 0;
    if (!WriteFile(file.get(), rest.data(), DWORD(std::min<std::size_t>(rest.size(), 1u << 30)), &count, nullptr))
      return discard(Step::write);
    rest.remove_prefix(count);
  }
  // The data is flushed to disk before the temporary takes the target's name.
  if (!FlushFileBuffers(file.get())) return discard(Step::flush);
  if (!file.close()) return discard(Step::write);
  // Because both files are in the same directory, this is a rename on one volume. Write-through
  // makes the call return only once the move itself is on disk.
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return discard(Step::replace);
  return Outcome{};
}

// Statuses other than failed have fixed texts. A failure reads as the step's lead-in, a full-width
// colon and the reason; for example, Step::replace with ERROR_ACCESS_DENIED gives
// "无法用临时文件替换原文件：没有访问权限".
std::wstring describe(const Outcome& outcome) {
  switch (outcome.status) {
    case Status::ok:
      return L"";
    case Status::not_found:
      return L"文件不存在";
    case Status::not_a_file:
      return L"此处是目录或设备，不是普通文件";
    case Status::too_large:
      return L"文件过大（" + std::to_wstring(outcome.size) + L" 字节）";
    case Status::failed:
      break;
  }
  const wchar_t* lead_in = L"操作失败";
  switch (outcome.step) {
    case Step::open:
      lead_in = L"无法打开文件";
      break;
    case Step::read:
      lead_in = L"读取文件失败";
      break;
    case Step::create_directory:
      lead_in = L"无法创建目录";
      break;
    case Step::create_temporary:
      lead_in = L"无法创建临时文件";
      break;
    case Step::write:
      lead_in = L"写入临时文件失败";
      break;
    case Step::flush:
      lead_in = L"无法把临时文件写入磁盘";
      break;
    case Step::replace:
      lead_in = L"无法用临时文件替换原文件";
      break;
    case Step::none:
      break;
  }
  return std::wstring(lead_in) + L"：" + error_text(outcome.error);
}

}  // namespace opsdesk::windows_file
