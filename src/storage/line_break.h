#pragma once

#include <string_view>

namespace opsdesk {

// The line break of the data files by default: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view PLATFORM_LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view PLATFORM_LINE_BREAK = "\n";
#endif

}  // namespace opsdesk
