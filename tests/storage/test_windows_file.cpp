// Reading and atomically replacing data files on Windows, cross-compiled and run under Wine:
// the directory created, bytes back exactly, the size limit, a directory in the file's place,
// stale temporary files removed but not one that another writer holds, a failed replacement
// that leaves the target as it was, and the messages in Chinese.
#include <windows.h>

#include <string>

#include "storage/line_break.h"
#include "storage/windows_file.h"
#include "support/tap.h"

namespace wf = opsdesk::windows_file;

namespace {

std::wstring temporary_directory() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  return std::wstring(base) + L"opsdesk-file-test-" + std::to_wstring(GetCurrentProcessId());
}

bool holds(const std::wstring& path, const std::string& expected) {
  const wf::Outcome outcome = wf::read(path, 1 << 20);
  return outcome.status == wf::Status::ok && outcome.bytes == expected;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The files whose names start with `prefix` in `directory`.
int count_files(const std::wstring& directory, const std::wstring& prefix) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do ++count;
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

void write_plain(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool has_no_latin_letters(const std::wstring& text) {
  for (const wchar_t c : text)
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return false;
  return !text.empty();
}

}  // namespace

int main() {
  const std::wstring root = temporary_directory();
  const std::wstring directory = root + L"\\数据\\nested";
  const std::wstring path = directory + L"\\projects.json";
  const std::string first = "[\r\n  {\"名\": \"\xF0\x9F\x94\x91\"}\r\n]\r\n";

  // The data files' lines end with CR LF on Windows by default.
  TAP_CHECK(opsdesk::PLATFORM_LINE_BREAK == "\r\n");

  // Nothing there yet; the first write creates the directories.
  TAP_CHECK(wf::read(path, 1 << 20).status == wf::Status::not_found);
  TAP_CHECK(wf::replace(path, first).status == wf::Status::ok);
  TAP_CHECK(holds(path, first));  // CR LF and UTF-8 exactly as written
  TAP_CHECK(wf::replace(path, "[]\n").status == wf::Status::ok);
  TAP_CHECK(holds(path, "[]\n"));  // a shorter content leaves nothing of the longer one
  TAP_CHECK(count_files(directory, L".projects.json.") == 0);
  TAP_CHECK(wf::replace(path, std::string()).status == wf::Status::ok && holds(path, std::string()));

  // The size limit: up to it is read, beyond it is refused with the size.
  write_plain(path, std::string(10, 'x'));
  TAP_CHECK(wf::read(path, 10).status == wf::Status::ok);
  const wf::Outcome too_large = wf::read(path, 9);
  TAP_CHECK(too_large.status == wf::Status::too_large && too_large.size == 10 && too_large.bytes.empty());

  // A directory where the file should be.
  const std::wstring folder = directory + L"\\folder.json";
  CreateDirectoryW(folder.c_str(), nullptr);
  TAP_CHECK(wf::read(folder, 1 << 20).status == wf::Status::not_a_file);
  TAP_CHECK(wf::replace(folder, "{}").status == wf::Status::not_a_file);
  TAP_CHECK(count_files(directory, L".folder.json.") == 0);

  // Left by a killed copy: removed. Held open by a living writer, or not named like ours: kept.
  const std::wstring stale = directory + L"\\.projects.json.abcdef123456.tmp";
  const std::wstring held = directory + L"\\.projects.json.zyxwvu654321.tmp";
  const std::wstring other = directory + L"\\.projects.json.keep.tmp";
  write_plain(stale, "old");
  write_plain(held, "busy");
  write_plain(other, "mine");
  const HANDLE holder =
      CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  TAP_CHECK(holder != INVALID_HANDLE_VALUE);
  TAP_CHECK(wf::replace(path, "{}\r\n").status == wf::Status::ok && holds(path, "{}\r\n"));
  TAP_CHECK(!exists(stale));
  TAP_CHECK(exists(held) && exists(other));
  CloseHandle(holder);
  DeleteFileW(held.c_str());
  DeleteFileW(other.c_str());

  // The target held open by another program without delete sharing: the replacement fails,
  // the target keeps its content and no temporary file is left.
  const HANDLE reader =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const wf::Outcome refused = wf::replace(path, "lost");
  CloseHandle(reader);
  TAP_CHECK(refused.status == wf::Status::failed && refused.step == wf::Step::replace);
  TAP_CHECK(holds(path, "{}\r\n"));
  TAP_CHECK(count_files(directory, L".projects.json.") == 0);
  TAP_CHECK(wf::describe(refused).rfind(L"无法用临时文件替换原文件：", 0) == 0);

  // A directory that cannot be made: a file stands where a directory should be.
  const wf::Outcome blocked = wf::replace(path + L"\\inner\\data.json", "{}");
  TAP_CHECK(blocked.status == wf::Status::failed && blocked.step == wf::Step::create_directory);

  // Every message is Chinese, also for an error code without a text of its own.
  for (const wf::Outcome& outcome :
       {refused, blocked, too_large, wf::Outcome{wf::Status::failed, wf::Step::write, ERROR_DISK_FULL, 0, {}},
        wf::Outcome{wf::Status::failed, wf::Step::open, 12345, 0, {}}, wf::Outcome{wf::Status::not_a_file, wf::Step::none, 0, 0, {}}})
    TAP_CHECK(has_no_latin_letters(wf::describe(outcome)));

  // Through a symbolic link the link stays and the file it names is replaced, where links exist.
  const std::wstring linked = root + L"\\link.json";
  if (CreateSymbolicLinkW(linked.c_str(), path.c_str(), 0) && exists(linked)) {
    TAP_CHECK(wf::replace(linked, "[1]").status == wf::Status::ok);
    TAP_CHECK(holds(path, "[1]"));
    TAP_CHECK(wf::replace(path, "[2]").status == wf::Status::ok && holds(linked, "[2]"));  // still a link
    DeleteFileW(linked.c_str());
  } else {
    opsdesk::testing::tap::skip("symbolic links are not available here (Wine 8 reports success and makes none)", __LINE__);
  }

  DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(directory.c_str());
  RemoveDirectoryW((root + L"\\数据").c_str());
  RemoveDirectoryW(root.c_str());
  return opsdesk::testing::tap::finish();
}
