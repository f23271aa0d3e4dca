#pragma once

#include <functional>

#include "support/memory_secret_store.h"

namespace opsdesk::testing {

// An in-memory secret store that fails on demand, to exercise the failure paths of its users.
class FailingSecretStore : public MemorySecretStore {
 public:
  enum class Operation { Read, Write, Remove };  // a read of one entry or of all counts as Read

  // Runs at the start of every call, before it may fail.
  std::function<void(Operation)> on_call;

  // After `succeed_first` calls of `operation` went through, the next `times` calls fail with
  // `kind` (all further calls when `times` is negative).
  void fail(Operation operation, SecretStoreError::Kind kind = SecretStoreError::Kind::Unavailable,
            int succeed_first = 0, int times = 1) {
    failing_ = operation;
    kind_ = kind;
    remaining_successes_ = succeed_first;
    remaining_failures_ = times;
  }
  void recover() { failing_.reset(); }

  std::optional<QString> read(const QString& service, const QString& account) override {
    check(Operation::Read);
    return MemorySecretStore::read(service, account);
  }
  QHash<QString, QString> read_all(const QString& service) override {
    check(Operation::Read);
    return MemorySecretStore::read_all(service);
  }
  void write(const QString& service, const QString& account, const QString& secret) override {
    check(Operation::Write);
    MemorySecretStore::write(service, account, secret);
  }
  void remove(const QString& service, const QString& account) override {
    check(Operation::Remove);
    MemorySecretStore::remove(service, account);
  }

 private:
  void check(Operation operation) {
    if (on_call) on_call(operation);
    if (failing_ != operation) return;
    if (remaining_successes_ > 0) {
      --remaining_successes_;
      return;
    }
    if (remaining_failures_ > 0 && --remaining_failures_ == 0) failing_.reset();
    throw SecretStoreError(kind_, QStringLiteral("secret store failure for the test"));
  }

  std::optional<Operation> failing_;
  SecretStoreError::Kind kind_ = SecretStoreError::Kind::Unavailable;
  int remaining_successes_ = 0;
  int remaining_failures_ = 0;
};

}  // namespace opsdesk::testing
