#pragma once

#include "storage/secret_store.h"

namespace opsdesk {

// The Windows Credential Manager as the secret store: one generic credential per (service,
// account) pair of the signed-in user (see windows_credentials.h). Windows has no locked state:
// every failure is Unavailable, with Windows' reason in Chinese. Windows only.
class WindowsSecretStore : public SecretStore {
 public:
  std::optional<QString> read(const QString& service, const QString& account) override;
  QHash<QString, QString> read_all(const QString& service) override;
  void write(const QString& service, const QString& account, const QString& secret) override;
  void remove(const QString& service, const QString& account) override;
};

}  // namespace opsdesk
