/*
 * Keeps each secret in a hash keyed by the service and account pair, so writing an existing pair
 * replaces its secret.
 */
#include "storage/memory_secret_store.h"

namespace opsdesk {

std::optional<QString> MemorySecretStore::read(const QString& service, const QString& account) {
  const auto found = secrets_.constFind({service, account});
  // An unknown pair gives no value, while a stored empty secret reads back as an empty string.
  if (found == secrets_.cend()) return std::nullopt;
  return *found;
}

void MemorySecretStore::write(const QString& service, const QString& account, const QString& secret) {
  secrets_.insert({service, account}, secret);
}

void MemorySecretStore::remove(const QString& service, const QString& account) {
  secrets_.remove({service, account});
}

}  // namespace opsdesk
