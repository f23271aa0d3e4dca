#pragma once

// The Windows Credential Manager as a secret store, without Qt: one generic credential per
// (service, account) pair, the secret kept as UTF-16 exactly as given. Windows only.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace opsdesk::windows_credentials {

// The most a generic credential holds on Windows (CRED_MAX_CREDENTIAL_BLOB_SIZE is 5 * 512
// bytes; older headers still say 512): 2,560 bytes, 1,280 UTF-16 units.
constexpr std::size_t MAX_SECRET_UNITS = 1280;

// The credential's target name: "opsdesk:{service}/{account}". Target names compare without
// regard to case, so each part keeps only lower-case ASCII letters, digits, ".", "_" and "-"
// as they are and writes every other UTF-16 unit as "%XXXX" (upper-case hexadecimal): distinct
// pairs never share a name, and "/" and "*" never appear inside a part.
std::wstring target_name(std::wstring_view service, std::wstring_view account);
// The account of a target name of `service`, or none when it names no account of it.
std::optional<std::wstring> account_of(std::wstring_view target, std::wstring_view service);

enum class Status {
  ok,
  not_found,  // no such entry (reading)
  too_large,  // the secret is longer than MAX_SECRET_UNITS (writing)
  failed,     // Windows refused; `error` holds its code
};

struct Outcome {
  Status status = Status::ok;
  unsigned long error = 0;  // GetLastError() when failed
  std::wstring secret;      // when reading succeeded
};

Outcome read(std::wstring_view service, std::wstring_view account);
// Every entry of `service`: account -> secret. Status ok or failed.
Outcome read_all(std::wstring_view service, std::map<std::wstring, std::wstring>& entries);
Outcome write(std::wstring_view service, std::wstring_view account, std::wstring_view secret);
// Removing a missing entry is no failure.
Outcome remove(std::wstring_view service, std::wstring_view account);

// A Chinese description of a failed outcome (too_large or failed), for the user.
std::wstring describe(const Outcome& outcome);

}  // namespace opsdesk::windows_credentials
