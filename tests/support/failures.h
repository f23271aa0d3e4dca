#pragma once

#include <sys/resource.h>

#include <QString>
#include <csignal>
#include <functional>

#include "common/user_error.h"

namespace opsdesk::testing {

// The message of the user-facing failure that `action` raises, or "<no error>".
inline QString error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.message();
  }
  return QStringLiteral("<no error>");
}

// Limits the size of files this process writes while it lives; larger writes fail with EFBIG.
// It makes one write of a change fail where permissions cannot (the tests may run as root).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

}  // namespace opsdesk::testing
