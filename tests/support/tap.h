#pragma once

// Checks for the test programs that run under Wine without Qt: one TAP line per check.
#include <cstdio>

namespace opsdesk::testing::tap {

inline int checks = 0, failures = 0;

inline void check(bool ok, const char* what, int line) {
  std::printf("%s %d - line %d: %s\n", ok ? "ok" : "not ok", ++checks, line, what);
  if (!ok) ++failures;
}

inline void skip(const char* what, int line) { std::printf("ok %d # SKIP line %d: %s\n", ++checks, line, what); }

// The plan line; the program's exit status.
inline int finish() {
  std::printf("1..%d\n", checks);
  return failures == 0 ? 0 : 1;
}

}  // namespace opsdesk::testing::tap

#define TAP_CHECK(condition) ::opsdesk::testing::tap::check((condition), #condition, __LINE__)
