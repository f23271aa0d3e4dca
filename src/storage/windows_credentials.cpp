/*
 * Stores secrets as generic Windows credentials, one per (service, account) pair, with the secret
 * kept as UTF-16 bytes. Each operation builds a target name, makes one Credential Manager call and
 * turns the result into an Outcome. read_all lists the service's entries by a wildcard on its name
 * prefix and maps each name back to its account with account_of. describe turns a failed Outcome
 * into a message for the user.
 */
#include "storage/windows_credentials.h"

#include <windows.h>
#include <wincred.h>

#include <memory>

namespace opsdesk::windows_credentials {
namespace {

constexpr std::wstring_view kPrefix = L"opsdesk:";

// Upper-case letters are not kept as they are, so 'A' and 'a' still give different names under the
// case-blind comparison.
bool kept_as_is(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') || (unit >= L'0' && unit <= L'9') || unit == L'.' || unit == L'_' ||
         unit == L'-';
}

void append_encoded(std::wstring& out, std::wstring_view part) {
  static constexpr wchar_t hex[] = L"0123456789ABCDEF";
  for (const wchar_t unit : part) {
    if (kept_as_is(unit)) {
      out += unit;
      continue;
    }
    // Each unit goes through char16_t to a value below 0x10000 and is written as four hex digits:
    // 'V' (0x56) becomes "%0056" and '/' becomes "%002F".
    const auto value = static_cast<unsigned>(static_cast<char16_t>(unit));
    out += L'%';
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
  }
}

// Reverses append_encoded. It gives none for a lone or short '%', a lower-case or non-hex digit,
// or a unit that is neither kept nor escaped, such as a raw '/'. So a name with a further path
// part names no account.
std::optional<std::wstring> decoded(std::wstring_view part) {
  std::wstring out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (kept_as_is(part[i])) {
      out += part[i];
      continue;
    }
    if (part[i] != L'%' || i + 4 >= part.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t j = i + 1; j <= i + 4; ++j) {
      const wchar_t c = part[j];
      const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + unsigned(digit);
    }
    out += static_cast<wchar_t>(value);
    i += 4;
  }
  return out;
}

Outcome failure() { return {Status::failed, GetLastError(), {}}; }

struct CredentialFree {
  void operator()(void* credential) const { CredFree(credential); }
};

// CredentialBlobSize counts bytes; halving it gives UTF-16 units.
std::wstring secret_of(const CREDENTIALW& credential) {
  return std::wstring(reinterpret_cast<const wchar_t*>(credential.CredentialBlob),
                      credential.CredentialBlobSize / sizeof(wchar_t));
}

}  // namespace

std::wstring target_name(std::wstring_view service, std::wstring_view account) {
  std::wstring name(kPrefix);
  append_encoded(name, service);
  name += L'/';
  append_encoded(name, account);
  return name;
}

std::optional<std::wstring> account_of(std::wstring_view target, std::wstring_view service) {
  std::wstring prefix(kPrefix);
  append_encoded(prefix, service);
  prefix += L'/';
  // Windows compares target names without regard to case; ours are written in one case.
  if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return std::nullopt;
  return decoded(target.substr(prefix.size()));
}

Outcome read(std::wstring_view service, std::wstring_view account) {
  PCREDENTIALW found = nullptr;
  if (!CredReadW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    if (GetLastError() == ERROR_NOT_FOUND) return {Status::not_found, 0, {}};
    return failure();
  }
  const std::unique_ptr<CREDENTIALW, CredentialFree> owned(found);
  return {Status::ok, 0, secret_of(*found)};
}

Outcome read_all(std::wstring_view service, std::map<std::wstring, std::wstring>& entries) {
  // The encoded service ends in '/' and encoding never produces '*', so the wildcard matches only
  // names under this service. CredEnumerateW reports no match as ERROR_NOT_FOUND, which counts
  // here as an empty result.
  const std::wstring filter = target_name(service, {}) + L'*';
  DWORD count = 0;
  PCREDENTIALW* found = nullptr;
  if (!CredEnumerateW(filter.c_str(), 0, &count, &found)) {
    if (GetLastError() == ERROR_NOT_FOUND) return {};
    return failure();
  }
  // One CredFree releases the whole array, after every secret has been copied out.
  const std::unique_ptr<PCREDENTIALW, CredentialFree> owned(found);
  for (DWORD i = 0; i < count; ++i) {
    if (found[i]->Type != CRED_TYPE_GENERIC) continue;
    // A name that matches the wildcard only without regard to case, or whose account part does not
    // decode, is skipped.
    if (std::optional<std::wstring> account = account_of(found[i]->TargetName, service))
      entries[std::move(*account)] = secret_of(*found[i]);
  }
  return {};
}

Outcome write(std::wstring_view service, std::wstring_view account, std::wstring_view secret) {
  if (secret.size() > MAX_SECRET_UNITS) return {Status::too_large, 0, {}};
  std::wstring target = target_name(service, account);
  // CREDENTIALW takes non-const pointers, so the target, account and secret are copied into
  // buffers this call owns. The copy of the secret is zeroed once Windows has it.
  std::wstring user(account);
  std::wstring value(secret);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.CredentialBlobSize = DWORD(value.size() * sizeof(wchar_t));
  // An empty secret is stored as a zero-size blob.
  credential.CredentialBlob = value.empty() ? nullptr : reinterpret_cast<LPBYTE>(value.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = user.data();
  const bool written = CredWriteW(&credential, 0);
  SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
  return written ? Outcome{} : failure();
}

Outcome remove(std::wstring_view service, std::wstring_view account) {
  // A successful delete, or an entry that is already gone, counts as removed.
  if (CredDeleteW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND)
    return {};
  return failure();
}

std::wstring describe(const Outcome& outcome) {
  switch (outcome.status) {
    case Status::too_large:
      return L"内容过长：Windows 凭据管理器每项最多保存 1280 个字符（UTF-16 单元）。";
    case Status::failed:
      // ERROR_NO_SUCH_LOGON_SESSION gets its own message; every other code is shown by its number.
      if (outcome.error == ERROR_NO_SUCH_LOGON_SESSION) return L"当前登录会话不能使用 Windows 凭据管理器。";
      return L"Windows 凭据管理器出错（错误代码 " + std::to_wstring(outcome.error) + L"）。";
    default:
      return {};
  }
}

}  // namespace opsdesk::windows_credentials
