#include "storage/windows_secret_store.h"

#include "storage/windows_credentials.h"

namespace opsdesk {
namespace {

namespace wc = windows_credentials;

// The UTF-16 units as they are: QString::fromStdWString would drop a leading U+FEFF as a byte
// order mark, and a password may begin with one.
QString text_of(const std::wstring& units) {
  return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

wc::Outcome checked(wc::Outcome outcome) {
  if (outcome.status == wc::Status::too_large || outcome.status == wc::Status::failed)
    throw SecretStoreError(SecretStoreError::Kind::Unavailable, text_of(wc::describe(outcome)));
  return outcome;
}

}  // namespace

std::optional<QString> WindowsSecretStore::read(const QString& service, const QString& account) {
  const wc::Outcome outcome = checked(wc::read(service.toStdWString(), account.toStdWString()));
  if (outcome.status == wc::Status::not_found) return std::nullopt;
  return text_of(outcome.secret);
}

QHash<QString, QString> WindowsSecretStore::read_all(const QString& service) {
  std::map<std::wstring, std::wstring> entries;
  checked(wc::read_all(service.toStdWString(), entries));
  QHash<QString, QString> secrets;
  secrets.reserve(qsizetype(entries.size()));
  for (const auto& [account, secret] : entries)
    secrets.insert(text_of(account), text_of(secret));
  return secrets;
}

void WindowsSecretStore::write(const QString& service, const QString& account, const QString& secret) {
  checked(wc::write(service.toStdWString(), account.toStdWString(), secret.toStdWString()));
}

void WindowsSecretStore::remove(const QString& service, const QString& account) {
  checked(wc::remove(service.toStdWString(), account.toStdWString()));
}

}  // namespace opsdesk
