/*
 * Keeps secrets in a two-level hash, service then account. A missing service or account reads as
 * nothing rather than failing, removing a missing entry does nothing, and an emptied service stays
 * behind as an empty inner hash.
 */
#include "support/memory_secret_store.h"

namespace opsdesk {

std::optional<QString> MemorySecretStore::read(const QString& service, const QString& account) {
  const auto accounts = secrets_.constFind(service);
  if (accounts == secrets_.cend()) return std::nullopt;
  const auto found = accounts->constFind(account);
  if (found == accounts->cend()) return std::nullopt;
  return *found;
}

QHash<QString, QString> MemorySecretStore::read_all(const QString& service) { return secrets_.value(service); }

void MemorySecretStore::write(const QString& service, const QString& account, const QString& secret) {
  // Writing creates the service's inner hash on first use and replaces any existing secret of that
  // account.
  secrets_[service].insert(account, secret);
}

void MemorySecretStore::remove(const QString& service, const QString& account) {
  const auto accounts = secrets_.find(service);
  if (accounts != secrets_.end()) accounts->remove(account);
}

qsizetype MemorySecretStore::size() const {
  qsizetype count = 0;
  // Counts accounts across all services, so an emptied service adds zero.
  for (const auto& accounts : secrets_) count += accounts.size();
  return count;
}

}  // namespace opsdesk
