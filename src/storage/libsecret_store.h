#pragma once

#include <QHash>

#include "storage/secret_store.h"

namespace opsdesk {

// The Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls, which run
// their own GLib main context, so no Qt event is dispatched while they wait.
//
// Secrets are never remembered: every operation asks the keyring, so a change made by another
// program or a keyring locked meanwhile shows at the next operation. A listing costs a fixed
// number of round trips (search, then all secrets at once) plus, for each item not seen before,
// the question of its account, asked for all new items together. An item's account is all that
// is remembered: it is fixed for the item's life.
//
// A locked keyring is unlocked through the system's own password prompt, once per operation;
// only when that is declined or fails is the operation refused as locked. Without a session bus
// or a Secret Service nothing is started: the operation fails at once as NoService.
class LibSecretStore : public SecretStore {
 public:
  std::optional<QString> read(const QString& service, const QString& account) override;
  QHash<QString, QString> read_all(const QString& service) override;
  void write(const QString& service, const QString& account, const QString& secret) override;
  void remove(const QString& service, const QString& account) override;

 private:
  QHash<QString, QString> accounts_;  // "{service's bus name} {item path}" -> account
};

}  // namespace opsdesk
