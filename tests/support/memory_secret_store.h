#pragma once

#include <QHash>

#include "storage/secret_store.h"

namespace opsdesk {

// Keeps secrets in memory for the lifetime of the object: the store of tests and benchmarks.
class MemorySecretStore : public SecretStore {
 public:
  std::optional<QString> read(const QString& service, const QString& account) override;
  QHash<QString, QString> read_all(const QString& service) override;
  void write(const QString& service, const QString& account, const QString& secret) override;
  void remove(const QString& service, const QString& account) override;

  // The number of entries of all services.
  qsizetype size() const;

 private:
  QHash<QString, QHash<QString, QString>> secrets_;  // service -> account -> secret
};

}  // namespace opsdesk
