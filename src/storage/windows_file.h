#pragma once

// Reading a data file whole and replacing it atomically on Windows, without Qt. Windows only.
#include <cstdint>
#include <string>
#include <string_view>

namespace opsdesk::windows_file {

enum class Status {
  ok,
  not_found,   // nothing at the path (reading)
  not_a_file,  // a directory or a device stands there
  too_large,   // more than the reader takes; `size` holds the file's size
  failed,      // Windows refused a step; `step` and `error` say which and why
};

enum class Step { none, open, read, create_directory, create_temporary, write, flush, replace };

struct Outcome {
  Status status = Status::ok;
  Step step = Step::none;
  unsigned long error = 0;  // GetLastError() when failed
  std::uint64_t size = 0;   // when too_large
  std::string bytes;        // what was read
};

// The whole content of the file at `path` (a symbolic link is followed), at most `max_bytes`.
Outcome read(const std::wstring& path, std::uint64_t max_bytes);

// Replaces the file at `path` with `bytes`, so that the file holds either its old content or
// the new one whole, also after a crash or a power cut: the bytes go to ".{name}.{random}.tmp"
// beside it, which is flushed to the disk (FlushFileBuffers) and then moved over the target
// (MoveFileExW, write-through). A missing directory is created; after a failure the target is
// unchanged and the temporary file is gone. Temporary files of the same target that no other
// program holds open (left by a copy that was killed) are removed first. A symbolic link stays a
// link: the file it points to is replaced, in its own directory, which is never created.
Outcome replace(const std::wstring& path, std::string_view bytes);

// What failed, in Chinese, for the user: "无法打开文件：没有访问权限".
std::wstring describe(const Outcome& outcome);

}  // namespace opsdesk::windows_file
