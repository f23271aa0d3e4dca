#pragma once

#include <QHash>

#include "storage/secret_store.h"

namespace opsdesk {

// The Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls, which run
// their own GLib main context, so no Qt event is dispatched while they wait.
//
// A keyring round trip costs about a millisecond to read and tens of milliseconds to write,
// and every listing reads every project's password. This program is the only writer of its
// entries, so the store remembers what it has read and written during the run.
class LibSecretStore : public SecretStore {
 public:
  std::optional<QString> read(const QString& service, const QString& account) override;
  void write(const QString& service, const QString& account, const QString& secret) override;
  void remove(const QString& service, const QString& account) override;

 private:
  QHash<QString, QHash<QString, std::optional<QString>>> known_;  // service -> account -> secret
};

}  // namespace opsdesk
