#pragma once

#include <QHash>
#include <QString>
#include <exception>
#include <optional>

namespace opsdesk {

// A failure of the platform's secret store. Each store turns it into its own message.
class SecretStoreError : public std::exception {
 public:
  enum class Kind {
    Unavailable,  // the store refused the request or failed
    Locked,       // the keyring that holds the entries is locked and was not unlocked
    NoService,    // no secret store service can be reached on this desktop
  };
  SecretStoreError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const noexcept { return kind_; }
  const QString& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return "secret store error"; }

 private:
  Kind kind_;
  QString detail_;
};

// The per-user secret store: one secret per (service, account) pair. Secrets never go to a
// file of ours, and are kept exactly as given. Every operation throws SecretStoreError when
// the store cannot be used; one that finds the keyring locked first asks the system to unlock it.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored secret, or none when there is no entry.
  virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
  // Every entry of the service: account -> secret.
  virtual QHash<QString, QString> read_all(const QString& service) = 0;
  // Creates or replaces the entry.
  virtual void write(const QString& service, const QString& account, const QString& secret) = 0;
  // Removes the entry; removing a missing entry is no failure.
  virtual void remove(const QString& service, const QString& account) = 0;
};

}  // namespace opsdesk
