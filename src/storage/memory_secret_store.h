#pragma once

#include <QHash>
#include <QPair>

#include "storage/secret_store.h"

namespace opsdesk {

// Keeps secrets in memory for the lifetime of the object: the store of tests and benchmarks.
class MemorySecretStore : public SecretStore {
 public:
  std::optional<QString> read(const QString& service, const QString& account) override;
  void write(const QString& service, const QString& account, const QString& secret) override;
  void remove(const QString& service, const QString& account) override;

  qsizetype size() const { return secrets_.size(); }

 private:
  QHash<QPair<QString, QString>, QString> secrets_;
};

}  // namespace opsdesk
