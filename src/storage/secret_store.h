#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace opsdesk {

// A failure of the platform's secret store. Each store turns it into its own message.
class SecretStoreError : public std::exception {
 public:
  enum class Kind {
    Unavailable,  // the store could not be reached or refused the request
    Locked,       // the keyring that would hold the entry is locked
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
// file of ours. Every operation throws SecretStoreError when the store cannot be used.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored secret, or none when there is no entry.
  virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
  // Creates or replaces the entry.
  virtual void write(const QString& service, const QString& account, const QString& secret) = 0;
  // Removes the entry; removing a missing entry is no failure.
  virtual void remove(const QString& service, const QString& account) = 0;
};

}  // namespace opsdesk
