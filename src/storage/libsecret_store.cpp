#include "storage/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace opsdesk {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {"org.opsdesk.Secret",
                                     SECRET_SCHEMA_NONE,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, {}}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

[[noreturn]] void fail(GError* error) {
  ErrorPtr owned(error);
  throw SecretStoreError(SecretStoreError::Kind::Unavailable, QString::fromUtf8(error->message));
}

// A lookup in a locked collection finds nothing and reports no error. Tell that apart from a
// missing entry by the locked flag of the default collection, which is where our entries live
// (an item's own flag does not say it reliably).
bool default_collection_locked() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) fail(error);
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  g_object_unref(service);
  if (error) fail(error);
  if (!collection) return false;  // no default keyring yet: it is created on the first write
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return locked;
}

}  // namespace

std::optional<QString> LibSecretStore::read(const QString& service, const QString& account) {
  QHash<QString, std::optional<QString>>& known = known_[service];
  if (const auto found = known.constFind(account); found != known.cend()) return *found;

  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", service.toUtf8().constData(),
                                  "account", account.toUtf8().constData(), nullptr);
  if (error) fail(error);
  std::optional<QString> result;
  if (secret) {
    result = QString::fromUtf8(secret);
    secret_password_free(secret);
  } else if (default_collection_locked()) {
    throw SecretStoreError(SecretStoreError::Kind::Locked, QStringLiteral("keyring is locked"));
  }
  known.insert(account, result);
  return result;
}

void LibSecretStore::write(const QString& service, const QString& account, const QString& secret) {
  QHash<QString, std::optional<QString>>& known = known_[service];
  known.remove(account);
  const QByteArray label = QStringLiteral("opsdesk %1 %2").arg(service, account).toUtf8();
  GError* error = nullptr;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                             secret.toUtf8().constData(), nullptr, &error, "service",
                             service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
  if (error) fail(error);
  known.insert(account, secret);
}

void LibSecretStore::remove(const QString& service, const QString& account) {
  QHash<QString, std::optional<QString>>& known = known_[service];
  known.remove(account);
  GError* error = nullptr;
  const bool removed =
      secret_password_clear_sync(schema(), nullptr, &error, "service", service.toUtf8().constData(),
                                 "account", account.toUtf8().constData(), nullptr);
  if (error) fail(error);
  // As with lookups, a locked keyring hides the entry instead of reporting an error.
  if (!removed && default_collection_locked())
    throw SecretStoreError(SecretStoreError::Kind::Locked, QStringLiteral("keyring is locked"));
  known.insert(account, std::nullopt);
}

}  // namespace opsdesk
