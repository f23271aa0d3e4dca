// The calls on item paths (search, secrets and unlocking of many items at once) are libsecret's
// lower-level API, stable in practice but marked as open to change.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "storage/libsecret_store.h"

#include <QFileInfo>
#include <QList>
#include <memory>
#include <vector>

#include "common/utf8.h"
#include "storage/libsecret_schema.h"

namespace opsdesk {

// Returns one function-local static schema, so every caller shares the same pointer and name. With
// SECRET_SCHEMA_NONE, libsecret also matches the schema name through the "xdg:schema" attribute
// when searching or clearing, which is why create_item sets that attribute itself.
const SecretSchema* secret_schema() {
  // The attribute list ends with the {nullptr, {}} entry that libsecret stops at; the remaining
  // reserved fields stay null.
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

namespace {

// Deleters let unique_ptr free GLib results on every path out of a function, including when fail
// throws.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GStrvDeleter {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
using StrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

// Thrown when items stay locked after an unlock attempt, or when the user declines the prompt.
SecretStoreError locked() {
  return SecretStoreError(SecretStoreError::Kind::Locked, QStringLiteral("keyring is locked"));
}

SecretStoreError no_service() {
  return SecretStoreError(SecretStoreError::Kind::NoService, QStringLiteral("no Secret Service"));
}

// A bus or a Secret Service that is not there, as opposed to one that refused or failed.
bool means_no_service(const GError* error) {
  // Only these bus and I/O codes count as a missing service; fail reports any other error as
  // Unavailable, with GLib's own message.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
}

// Takes ownership of `error`: the message is converted while the throw expression is built, and
// `owned` frees the GError as the stack unwinds.
[[noreturn]] void fail(GError* error) {
  const std::unique_ptr<GError, GErrorDeleter> owned(error);
  if (means_no_service(error)) throw no_service();
  throw SecretStoreError(SecretStoreError::Kind::Unavailable, utf8_text(error->message));
}

// GLib would start a session bus of its own (D-Bus autolaunch) when none is configured, which
// takes many seconds and leaves the keyring unreachable all the same.
bool session_bus_configured() {
  // A configured bus address is enough; otherwise the standard socket must exist, e.g.
  // XDG_RUNTIME_DIR=/run/user/1000 means checking /run/user/1000/bus.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime_dir.isEmpty() && QFileInfo::exists(runtime_dir + QStringLiteral("/bus"));
}

ServicePtr connect_service() {
  // Checked before any GLib call, so a session without a bus fails at once as NoService.
  if (!session_bus_configured()) throw no_service();
  GError* error = nullptr;
  // SECRET_SERVICE_NONE asks for no open session and no loaded collections; the returned reference
  // is owned by ServicePtr.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) fail(error);
  return ServicePtr(service);
}

QString name_owner(SecretService* service) {
  // The service's unique bus name, newly allocated or null when nobody owns the name; null becomes
  // the empty text.
  gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
  QString name = QString::fromLatin1(owner ? owner : "");
  g_free(owner);
  return name;
}

// Without `account` only "service" is set, so the search matches every account of that service, as
// read_all needs. The byte arrays outlive the varargs call that reads them.
TablePtr attributes(const QString& service, const QString* account = nullptr) {
  const QByteArray service_utf8 = service.toUtf8();
  if (!account) return TablePtr(secret_attributes_build(secret_schema(), "service", service_utf8.constData(), nullptr));
  const QByteArray account_utf8 = account->toUtf8();
  return TablePtr(secret_attributes_build(secret_schema(), "service", service_utf8.constData(), "account",
                                          account_utf8.constData(), nullptr));
}

// Copies the paths so the caller can free the GLib array; a null array gives an empty list.
QList<QByteArray> paths_of(gchar** paths) {
  QList<QByteArray> list;
  for (gchar** path = paths; path && *path; ++path) list.append(QByteArray(*path));
  return list;
}

// A null-terminated array of the paths for libsecret; valid while `paths` lives.
std::vector<const gchar*> path_array(const QList<QByteArray>& paths) {
  // One slot more than the paths, for the terminating null.
  std::vector<const gchar*> array;
  array.reserve(std::size_t(paths.size()) + 1);
  for (const QByteArray& path : paths) array.push_back(path.constData());
  array.push_back(nullptr);
  return array;
}

// Object paths of matching items, split as the service reported their lock state.
struct Items {
  QList<QByteArray> unlocked;
  QList<QByteArray> locked;
};

Items search(SecretService* service, GHashTable* attributes) {
  GError* error = nullptr;
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  // The owners are taken before the error check, so both arrays are freed even when fail throws.
  secret_service_search_for_dbus_paths_sync(service, secret_schema(), attributes, nullptr, &unlocked, &locked, &error);
  const StrvPtr unlocked_owner(unlocked), locked_owner(locked);
  if (error) fail(error);
  return {paths_of(unlocked), paths_of(locked)};
}

// Asks the system to unlock the keyring that holds the items; it shows its own password prompt.
// True when the items are unlocked now, false when the user declined or unlocking failed.
bool unlock(SecretService* service, const QList<QByteArray>& paths) {
  std::vector<const gchar*> array = path_array(paths);
  GError* error = nullptr;
  gchar** unlocked = nullptr;
  // `count` is how many items were unlocked; success requires all of them. Any failure other than
  // a missing service counts as a refusal.
  const gint count = secret_service_unlock_dbus_paths_sync(service, array.data(), nullptr, &unlocked, &error);
  const StrvPtr unlocked_owner(unlocked);
  if (error) {
    const std::unique_ptr<GError, GErrorDeleter> owned(error);
    if (means_no_service(error)) throw no_service();
    return false;
  }
  return count == paths.size();
}

// The items that match, unlocked first where the keyring is locked.
Items search_unlocked(SecretService* service, GHashTable* attributes) {
  // Search, unlock what is locked, then search again; anything still locked throws. Example: 1
  // unlocked and 2 locked items lead to one prompt, then a second search expecting 3 unlocked and
  // 0 locked. A declined prompt throws even though one item was readable.
  Items items = search(service, attributes);
  if (items.locked.isEmpty()) return items;
  if (!unlock(service, items.locked)) throw locked();
  items = search(service, attributes);
  if (!items.locked.isEmpty()) throw locked();
  return items;
}

// The secrets of unlocked items, all in one request: item path -> secret.
QHash<QByteArray, QString> secrets_of(SecretService* service, const QList<QByteArray>& paths) {
  QHash<QByteArray, QString> secrets;
  // No paths, no request.
  if (paths.isEmpty()) return secrets;
  std::vector<const gchar*> array = path_array(paths);
  GError* error = nullptr;
  // The table owns its keys and SecretValues; on error it is null, and fail throws before it is
  // used.
  const TablePtr values(secret_service_get_secrets_for_dbus_paths_sync(service, array.data(), nullptr, &error));
  if (error) fail(error);
  secrets.reserve(qsizetype(g_hash_table_size(values.get())));
  GHashTableIter iter;
  gpointer path = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, values.get());
  while (g_hash_table_iter_next(&iter, &path, &value)) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(static_cast<SecretValue*>(value), &length);
    // Each value's bytes are turned into text with utf8_text before the table, and with it the
    // value, is freed.
    secrets.insert(QByteArray(static_cast<const char*>(path)), utf8_text(std::string_view(bytes, length)));
  }
  return secrets;
}

// The "account" attribute of each item, asked for all items together on a main context of our
// own: the replies arrive one after another instead of one round trip each.
QHash<QByteArray, QString> accounts_of(SecretService* service, const QList<QByteArray>& paths) {
  // Shared by all callbacks: `waiting` counts the replies still due, `error` keeps the first
  // failure that is reported.
  struct Replies {
    QHash<QByteArray, QString> accounts;
    qsizetype waiting = 0;
    GError* error = nullptr;
  } replies;
  // One per request, allocated on the heap and deleted by its callback through unique_ptr.
  struct Call {
    Replies* replies;
    QByteArray path;
  };
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  const QString owner = name_owner(service);
  // Calls go to the unique name of the process behind the proxy rather than a well-known name.
  const QByteArray destination = owner.toLatin1();

  // A private context is pushed as thread default before the calls, so their callbacks are
  // dispatched to it. Iterating only this context runs nothing else queued on the main one; it
  // must be popped after the loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  for (const QByteArray& path : paths) {
    // Counted before the call is issued, so the wait loop below cannot end early.
    ++replies.waiting;
    g_dbus_connection_call(
        bus, destination.constData(), path.constData(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<Call> call(static_cast<Call*>(data));
          Replies& all = *call->replies;
          // Decremented first, so a failed reply also lets the wait loop end.
          --all.waiting;
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error) {
            // An item deleted meanwhile simply has no account; other failures are reported.
            if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) || all.error) {
              g_error_free(error);
            } else {
              all.error = error;
            }
            return;
          }
          GVariant* attributes = nullptr;
          // The property holds an a{ss}; "&s" borrows the account string, so it is converted
          // before `attributes` is released.
          g_variant_get(reply, "(v)", &attributes);
          const gchar* account = nullptr;
          if (g_variant_lookup(attributes, "account", "&s", &account))
            all.accounts.insert(call->path, utf8_text(account));
          g_variant_unref(attributes);
          g_variant_unref(reply);
        },
        new Call{&replies, path});
  }
  while (replies.waiting > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // Throwing discards the accounts of the replies that succeeded; fail frees the stored error.
  if (replies.error) fail(replies.error);
  return replies.accounts;
}

// Names of the Secret Service's D-Bus interface.
constexpr const char* kServicePath = "/org/freedesktop/secrets";
// These property names are the keys of the properties table in create_item.
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemLabel = "org.freedesktop.Secret.Item.Label";
constexpr const char* kItemAttributes = "org.freedesktop.Secret.Item.Attributes";

// A D-Bus call to the Secret Service, on the object at `path`; the reply, never null.
GVariant* call(SecretService* service, const char* path, const char* interface, const char* method,
               GVariant* arguments, const GVariantType* reply_type) {
  GError* error = nullptr;
  // GDBus checks the reply against `reply_type`; on success the caller owns the reply and must
  // unref it.
  GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
                                                g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path, interface, method,
                                                arguments, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (error) fail(error);
  return reply;
}

// The path of the default keyring, or none while there is none.
std::optional<QByteArray> default_collection(SecretService* service) {
  // ReadAlias answers "/" when no default alias is set, which is turned into none.
  GVariant* reply = call(service, kServicePath, kServiceInterface, "ReadAlias",
                         g_variant_new("(s)", SECRET_COLLECTION_DEFAULT), G_VARIANT_TYPE("(o)"));
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::optional<QByteArray> found;
  if (g_strcmp0(path, "/") != 0) found = QByteArray(path);
  g_variant_unref(reply);
  return found;
}

bool is_locked(SecretService* service, const QByteArray& collection) {
  GVariant* reply = call(service, collection.constData(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kCollectionInterface, "Locked"), G_VARIANT_TYPE("(v)"));
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // A value that is not a boolean counts as unlocked.
  const bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

// A new entry in the keyring at `collection`, with the attributes a search by our schema finds.
void create_item(SecretService* service, const QByteArray& collection, const QString& service_name,
                 const QString& account, const QByteArray& secret) {
  // Example: service "mail" and account "ops" give the label "opsdesk mail ops", the same form
  // write's fallback uses.
  const QByteArray label = QStringLiteral("opsdesk %1 %2").arg(service_name, account).toUtf8();
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", service_name.toUtf8().constData());
  g_variant_builder_add(&attributes, "{ss}", "account", account.toUtf8().constData());
  // Set explicitly because searches by this schema match on the schema name.
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", secret_schema()->name);
  // Keys are static strings and are never freed; each floating variant is sunk, so the table holds
  // the only reference and drops it when destroyed.
  const TablePtr properties(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                                  reinterpret_cast<GDestroyNotify>(g_variant_unref)));
  g_hash_table_insert(properties.get(), const_cast<char*>(kItemLabel),
                      g_variant_ref_sink(g_variant_new_string(label.constData())));
  g_hash_table_insert(properties.get(), const_cast<char*>(kItemAttributes),
                      g_variant_ref_sink(g_variant_builder_end(&attributes)));
  SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
  GError* error = nullptr;
  // The returned path is not needed and is freed; the secret value is released before the error
  // check, so nothing leaks when fail throws.
  gchar* path = secret_service_create_item_dbus_path_sync(service, collection.constData(), properties.get(), value,
                                                         SECRET_ITEM_CREATE_NONE, nullptr, &error);
  secret_value_unref(value);
  g_free(path);
  if (error) fail(error);
}

}  // namespace

// Connects anew on each call. When several items match, only the first path the service returned
// is read, in a single request for its secret.
std::optional<QString> LibSecretStore::read(const QString& service, const QString& account) {
  const ServicePtr secret_service = connect_service();
  const Items items = search_unlocked(secret_service.get(), attributes(service, &account).get());
  if (items.unlocked.isEmpty()) return std::nullopt;
  const QHash<QByteArray, QString> secrets = secrets_of(secret_service.get(), {items.unlocked.first()});
  const auto found = secrets.constFind(items.unlocked.first());
  // None also when the reply holds no secret for that path.
  if (found == secrets.cend()) return std::nullopt;
  return *found;
}

// Secrets come keyed by item path; account names come from accounts_, so only items not seen
// before under this bus owner cost an extra round of calls. Items whose account cannot be learned
// are left out, and when two items share an account, which secret wins follows QHash order.
QHash<QString, QString> LibSecretStore::read_all(const QString& service) {
  const ServicePtr secret_service = connect_service();
  const Items items = search_unlocked(secret_service.get(), attributes(service).get());
  const QHash<QByteArray, QString> secrets = secrets_of(secret_service.get(), items.unlocked);

  // Cache keys are "<owner> <path>", e.g. ":1.42 /org/freedesktop/secrets/collection/login/7"; a
  // restarted service has a new owner name, so old entries are not matched.
  const QString owner = name_owner(secret_service.get()) + u' ';
  QList<QByteArray> unknown;
  for (const QByteArray& path : items.unlocked)
    if (!accounts_.contains(owner + QString::fromLatin1(path))) unknown.append(path);
  if (!unknown.isEmpty()) {
    const QHash<QByteArray, QString> learned = accounts_of(secret_service.get(), unknown);
    for (auto account = learned.cbegin(); account != learned.cend(); ++account)
      accounts_.insert(owner + QString::fromLatin1(account.key()), account.value());
  }

  QHash<QString, QString> result;
  result.reserve(secrets.size());
  for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
    const auto account = accounts_.constFind(owner + QString::fromLatin1(secret.key()));
    if (account != accounts_.cend()) result.insert(*account, secret.value());
  }
  return result;
}

void LibSecretStore::write(const QString& service, const QString& account, const QString& secret) {
  const ServicePtr secret_service = connect_service();
  const QByteArray utf8 = secret.toUtf8();
  // An entry that exists already is replaced where it is, whichever keyring holds it.
  const Items items = search_unlocked(secret_service.get(), attributes(service, &account).get());
  if (!items.unlocked.isEmpty()) {
    // Every matching item gets the new secret, so duplicates end up with the same value.
    for (const QByteArray& path : items.unlocked) {
      GError* error = nullptr;
      SecretItem* item =
          secret_item_new_for_dbus_path_sync(secret_service.get(), path.constData(), SECRET_ITEM_NONE, nullptr, &error);
      if (error) fail(error);
      // A new value for each item, released right after it is set.
      SecretValue* value = secret_value_new(utf8.constData(), utf8.size(), "text/plain");
      secret_item_set_secret_sync(item, value, nullptr, &error);
      secret_value_unref(value);
      g_object_unref(item);
      if (error) fail(error);
    }
    return;
  }
  // A new one goes to the default keyring, unlocked first when it is locked. Without one yet,
  // libsecret creates it.
  if (const std::optional<QByteArray> collection = default_collection(secret_service.get())) {
    // Unlocking is asked for only when the keyring is locked; a refusal throws Locked before
    // anything is created.
    if (is_locked(secret_service.get(), *collection) && !unlock(secret_service.get(), {*collection})) throw locked();
    create_item(secret_service.get(), *collection, service, account, utf8);
    return;
  }
  // Reached only when the service has no default alias.
  const QByteArray label = QStringLiteral("opsdesk %1 %2").arg(service, account).toUtf8();
  GError* error = nullptr;
  secret_password_store_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.constData(), utf8.constData(), nullptr,
                             &error, "service", service.toUtf8().constData(), "account", account.toUtf8().constData(),
                             nullptr);
  if (error) fail(error);
}

void LibSecretStore::remove(const QString& service, const QString& account) {
  const ServicePtr secret_service = connect_service();
  // The search unlocks matching items first, or throws Locked; with no match nothing is cleared
  // and no error follows.
  if (search_unlocked(secret_service.get(), attributes(service, &account).get()).unlocked.isEmpty()) return;
  GError* error = nullptr;
  secret_password_clear_sync(secret_schema(), nullptr, &error, "service", service.toUtf8().constData(), "account",
                             account.toUtf8().constData(), nullptr);
  if (error) fail(error);
}

}  // namespace opsdesk
