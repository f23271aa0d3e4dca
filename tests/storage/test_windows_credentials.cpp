// The Credential Manager store, cross-compiled for Windows and run under Wine: entries written,
// read back exactly, replaced, removed; names that differ only in case or hold the separators;
// the size limit; and a second process that reads what the first wrote. Qt is not available for
// Windows here, so this test checks by hand and prints one TAP line per check.
#include <windows.h>

#include <cstring>
#include <string>

#include "storage/windows_credentials.h"
#include "support/tap.h"

namespace wc = opsdesk::windows_credentials;

namespace {

const std::wstring kOdd = L"\uFEFF密码 \U0001F511 \"quoted\" \\ end";  // BOM, Chinese, a surrogate pair

bool reads(const std::wstring& service, const std::wstring& account, const std::wstring& expected) {
  const wc::Outcome outcome = wc::read(service, account);
  return outcome.status == wc::Status::ok && outcome.secret == expected;
}

// Run as the second process: reads what the first wrote, then writes an answer back.
int child(const std::wstring& service) {
  if (!reads(service, L"shared", kOdd)) return 3;
  return wc::write(service, L"answer", L"from the child").status == wc::Status::ok ? 0 : 4;
}

int run_child(const std::wstring& service) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(path) + L"\" --child " + service;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return int(code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring service = L"opsdesk-test-" + std::to_wstring(GetCurrentProcessId());
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    std::string name(argv[2]);
    return child(std::wstring(name.begin(), name.end()));
  }

  // Written, read back exactly, replaced in place, removed.
  TAP_CHECK(wc::read(service, L"p1").status == wc::Status::not_found);
  TAP_CHECK(wc::write(service, L"p1", L"first").status == wc::Status::ok);
  TAP_CHECK(reads(service, L"p1", L"first"));
  TAP_CHECK(wc::write(service, L"p1", kOdd).status == wc::Status::ok);
  TAP_CHECK(reads(service, L"p1", kOdd));
  TAP_CHECK(wc::write(service, L"empty", L"").status == wc::Status::ok);
  TAP_CHECK(reads(service, L"empty", L""));
  std::map<std::wstring, std::wstring> all;
  TAP_CHECK(wc::read_all(service, all).status == wc::Status::ok);
  TAP_CHECK((all == std::map<std::wstring, std::wstring>{{L"empty", L""}, {L"p1", kOdd}}));
  TAP_CHECK(wc::remove(service, L"p1").status == wc::Status::ok);
  TAP_CHECK(wc::read(service, L"p1").status == wc::Status::not_found);
  TAP_CHECK(wc::remove(service, L"p1").status == wc::Status::ok);  // already gone: no failure

  // Windows compares target names without regard to case; ours never collide.
  TAP_CHECK(wc::write(service, L"Alpha", L"upper").status == wc::Status::ok);
  TAP_CHECK(wc::write(service, L"alpha", L"lower").status == wc::Status::ok);
  TAP_CHECK(wc::write(service, L"项目", L"chinese").status == wc::Status::ok);
  TAP_CHECK(reads(service, L"Alpha", L"upper") && reads(service, L"alpha", L"lower"));
  // Separators inside names: ("s", "a/b") and ("s/a", "b") are different entries, and a "*" in
  // a name is no wildcard.
  TAP_CHECK(wc::write(service, L"a/b", L"one").status == wc::Status::ok);
  TAP_CHECK(wc::write(service + L"/a", L"b", L"two").status == wc::Status::ok);
  TAP_CHECK(wc::write(service + L"*", L"x", L"three").status == wc::Status::ok);
  TAP_CHECK(reads(service, L"a/b", L"one") && reads(service + L"/a", L"b", L"two"));
  all.clear();
  TAP_CHECK(wc::read_all(service, all).status == wc::Status::ok);
  TAP_CHECK((all == std::map<std::wstring, std::wstring>{
                    {L"Alpha", L"upper"}, {L"a/b", L"one"}, {L"alpha", L"lower"}, {L"empty", L""}, {L"项目", L"chinese"}}));
  for (const std::wstring& odd : {std::wstring(L"A/b*%"), std::wstring(L"\uFEFF"), std::wstring()})
    TAP_CHECK(wc::account_of(wc::target_name(L"S", odd), L"S") == odd);
  TAP_CHECK(!wc::account_of(wc::target_name(L"S", L"x"), L"s"));

  // The size limit is ours to keep (Wine does not enforce it).
  const std::wstring longest(wc::MAX_SECRET_UNITS, L'长');
  TAP_CHECK(wc::write(service, L"long", longest).status == wc::Status::ok);
  TAP_CHECK(reads(service, L"long", longest));
  const wc::Outcome too_long = wc::write(service, L"long", longest + L"x");
  TAP_CHECK(too_long.status == wc::Status::too_large);
  TAP_CHECK(wc::describe(too_long).find(L"1280") != std::wstring::npos);
  TAP_CHECK(reads(service, L"long", longest));  // the entry is unchanged

  // A second process sees what this one wrote, and this one what it wrote.
  TAP_CHECK(wc::write(service, L"shared", kOdd).status == wc::Status::ok);
  TAP_CHECK(run_child(service) == 0);
  TAP_CHECK(reads(service, L"answer", L"from the child"));

  for (const wchar_t* account : {L"empty", L"Alpha", L"alpha", L"项目", L"a/b", L"long", L"shared", L"answer"})
    wc::remove(service, account);
  wc::remove(service + L"/a", L"b");
  wc::remove(service + L"*", L"x");
  all.clear();
  TAP_CHECK(wc::read_all(service, all).status == wc::Status::ok && all.empty());

  return opsdesk::testing::tap::finish();
}
