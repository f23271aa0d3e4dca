// The libsecret secret store against a real Secret Service: a private gnome-keyring-daemon that
// support/with-keyring.sh starts on a private session bus. Its unlock prompts are answered by
// a scripted prompter on that bus; every test starts with the keyring unlocked.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "storage/libsecret_store.h"
#include "storage/project_store.h"
#include "support/failures.h"
#include "support/scripted_prompter.h"

using namespace opsdesk;
using testing::ScriptedPrompter;

namespace {

using Entries = QHash<QString, QString>;

const QString kService = QStringLiteral("test-service");
const QString kKeyringPassword = QStringLiteral("throwaway");  // as support/with-keyring.sh sets it

// QVERIFY and QCOMPARE here record a failure and return from this helper only, so the calling test
// goes on after a failed lock.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  QVERIFY(service);
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  QVERIFY(collection);
  // The list holds the collection without a reference of its own, so g_list_free releases only the
  // node and the collection is unreferenced on its own line.
  GList* objects = g_list_append(nullptr, collection);
  const int locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  // secret_service_lock_sync returns how many of the listed objects it locked, here the one
  // collection.
  QCOMPARE(locked, 1);
}

// Asked of the daemon itself, past any proxy of libsecret's.
bool default_collection_locked() {
  // Each step runs only if the one before it gave a result, so a missing service or default alias
  // leaves the reply null. The Locked property is then read with a plain Properties.Get call on
  // the collection's object path.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  gchar* path =
      service ? secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &error)
              : nullptr;
  GVariant* reply =
      path ? g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
                                         g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path,
                                         "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
           : nullptr;
  // Without an answer the cleanup cannot tell what state the next test would start in, so the
  // whole run stops. A null error with no reply means the default alias gave no path.
  if (!reply)
    qFatal("cannot tell whether the keyring is locked: %s", error ? error->message : "no default keyring");
  GVariant* value = nullptr;
  // The "(v)" reply boxes the boolean in a variant of its own, which is unreferenced separately
  // from the reply.
  g_variant_get(reply, "(v)", &value);
  const bool locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  g_free(path);
  g_object_unref(service);
  return locked;
}

// Unlocks the default keyring with its password, answering the prompt that this brings up.
void unlock_default_collection() {
  // The prompter is constructed before the unlock call so that it is already on the bus when the
  // daemon asks for the password. It stays there until this function returns.
  ScriptedPrompter prompter(ScriptedPrompter::Answer::Accept, kKeyringPassword);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  QVERIFY(service);
  gchar* path = secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &error);
  QVERIFY(path);
  // secret_service_unlock_dbus_paths_sync takes a null-terminated array of object paths.
  const gchar* paths[] = {path, nullptr};
  const int unlocked = secret_service_unlock_dbus_paths_sync(service, paths, nullptr, nullptr, &error);
  g_free(path);
  g_object_unref(service);
  // The result counts the paths that ended up unlocked, so 1 means the default collection did.
  QCOMPARE(unlocked, 1);
}

// The kind of SecretStoreError that `action` throws, or "<no error>".
QString error_kind(const std::function<void()>& action) {
  // Only SecretStoreError is caught, so any other exception escapes to the test. Unavailable
  // carries its detail so that a failed comparison shows why the store gave up.
  try {
    action();
  } catch (const SecretStoreError& error) {
    switch (error.kind()) {
      case SecretStoreError::Kind::Unavailable:
        return QStringLiteral("Unavailable: ") + error.detail();
      case SecretStoreError::Kind::Locked:
        return QStringLiteral("Locked");
      case SecretStoreError::Kind::NoService:
        return QStringLiteral("NoService");
    }
  }
  return QStringLiteral("<no error>");
}

// The entries that the operations below work on.
const QString kOperationService = QStringLiteral("operation-service");
const Entries kEntries = {{QStringLiteral("a"), QStringLiteral("pw-a")},
                          {QStringLiteral("b"), QStringLiteral("pw-b")}};

// The keyring keeps entries between data rows, so each row restores both entries and removes
// "new", which a "write new" row leaves behind. The check then proves every row starts from
// exactly kEntries.
void put_entries(SecretStore& store) {
  for (auto entry = kEntries.cbegin(); entry != kEntries.cend(); ++entry)
    store.write(kOperationService, entry.key(), entry.value());
  store.remove(kOperationService, QStringLiteral("new"));
  QCOMPARE(store.read_all(kOperationService), kEntries);
}

enum class Operation { Read, ReadAll, WriteExisting, WriteNew, Remove };

// What the operation read: the one entry of a read, every entry of a listing, nothing of a change.
Entries perform(Operation operation, SecretStore& store) {
  switch (operation) {
    case Operation::Read:
      return {{QStringLiteral("a"),
               store.read(kOperationService, QStringLiteral("a")).value_or(QStringLiteral("<none>"))}};
    case Operation::ReadAll:
      return store.read_all(kOperationService);
    case Operation::WriteExisting:
      store.write(kOperationService, QStringLiteral("a"), QStringLiteral("changed"));
      break;
    case Operation::WriteNew:
      store.write(kOperationService, QStringLiteral("new"), QStringLiteral("fresh"));
      break;
    case Operation::Remove:
      store.remove(kOperationService, QStringLiteral("a"));
      break;
  }
  return {};
}

// Every operation, with what it reads and the service's entries afterwards, from kEntries.
void operation_rows() {
  QTest::addColumn<Operation>("operation");
  QTest::addColumn<Entries>("read");
  QTest::addColumn<Entries>("after");
  const Entries only_a = {{QStringLiteral("a"), QStringLiteral("pw-a")}};
  // For example, changed becomes {a: changed, b: pw-b}, added gets the third key "new", and
  // removed keeps only {b: pw-b}.
  Entries changed = kEntries, added = kEntries, removed = kEntries;
  changed.insert(QStringLiteral("a"), QStringLiteral("changed"));
  added.insert(QStringLiteral("new"), QStringLiteral("fresh"));
  removed.remove(QStringLiteral("a"));
  QTest::newRow("read") << Operation::Read << only_a << kEntries;
  QTest::newRow("read_all") << Operation::ReadAll << kEntries << kEntries;
  QTest::newRow("write existing") << Operation::WriteExisting << Entries() << changed;
  QTest::newRow("write new") << Operation::WriteNew << Entries() << added;
  QTest::newRow("remove") << Operation::Remove << Entries() << removed;
}

// No session bus, as in a console login: DBUS_SESSION_BUS_ADDRESS unset and no "bus" socket in
// XDG_RUNTIME_DIR. Both are put back as they were.
class NoSessionBus {
 public:
  // The member initializers run before this body, so address_ and runtime_dir_ hold the values
  // from before the change. The empty temporary directory has no "bus" socket for libsecret to
  // find.
  explicit NoSessionBus(const QString& runtime_dir) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir));
  }
  ~NoSessionBus() {
    restore("DBUS_SESSION_BUS_ADDRESS", address_);
    restore("XDG_RUNTIME_DIR", runtime_dir_);
  }
  NoSessionBus(const NoSessionBus&) = delete;
  NoSessionBus& operator=(const NoSessionBus&) = delete;

 private:
  // std::nullopt marks a variable that was unset, as opposed to one set to an empty value. This
  // lets restore unset it again instead of leaving it empty.
  static std::optional<QByteArray> saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
  }
  static void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }

  // These are declared in this order and initialized before the constructor body, which is what
  // makes the saving happen first.
  const std::optional<QByteArray> address_ = saved("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<QByteArray> runtime_dir_ = saved("XDG_RUNTIME_DIR");
};

// The five fields of one VPN project, in which only the password, the last field, varies between
// the tests that use it.
ProjectFields vpn_project(const QString& password) {
  return {QStringLiteral("客户"), QStringLiteral("aTrust"), QStringLiteral("9"), QStringLiteral("u"),
          password};
}

}  // namespace

// QTest::addColumn and QFETCH need Operation registered as a metatype.
Q_DECLARE_METATYPE(Operation)

class LibSecretStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A QSKIP in initTestCase skips every test of the class, so nothing here ever touches a keyring
  // outside the script.
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("OPSDESK_PRIVATE_KEYRING"))
      QSKIP("runs only inside support/with-keyring.sh, never against the user's own keyring");
  }

  // A test that leaves the keyring locked does not decide how the next one begins.
  void cleanup() {
    // This runs after every test function and every data row. unlock_default_collection brings its
    // own prompter, so it works even when the test's prompter was set to cancel.
    if (default_collection_locked()) unlock_default_collection();
  }

  void write_read_remove_reach_the_keyring() {
    // The leading and trailing spaces, CJK text and emoji show whether the store trims or
    // re-encodes a secret.
    const QString secret = QStringLiteral(" 密码 with spaces 😀 ");
    LibSecretStore store;
    QCOMPARE(store.read(kService, QStringLiteral("a")), std::nullopt);
    store.write(kService, QStringLiteral("a"), secret);
    store.write(kService, QStringLiteral("b"), QStringLiteral("other"));
    QCOMPARE(store.read(kService, QStringLiteral("a")), secret);

    // A second store has no memory of the first one's writes: it reads the keyring.
    LibSecretStore fresh;
    QCOMPARE(fresh.read(kService, QStringLiteral("a")), secret);
    // The same key under another service name must not be found, so services keep their entries
    // apart.
    QCOMPARE(fresh.read(QStringLiteral("other-service"), QStringLiteral("a")), std::nullopt);
    store.write(kService, QStringLiteral("a"), QStringLiteral("replaced"));
    QCOMPARE(LibSecretStore().read(kService, QStringLiteral("a")), QStringLiteral("replaced"));

    store.remove(kService, QStringLiteral("a"));
    store.remove(kService, QStringLiteral("a"));  // removing a missing entry is no failure
    QCOMPARE(store.read(kService, QStringLiteral("a")), std::nullopt);
    QCOMPARE(LibSecretStore().read(kService, QStringLiteral("a")), std::nullopt);
    QCOMPARE(LibSecretStore().read(kService, QStringLiteral("b")), QStringLiteral("other"));
  }

  void project_passwords_live_in_the_keyring() {
    QTemporaryDir dir;
    LibSecretStore secrets;
    ProjectStore store(secrets, dir.path());
    const Project p =
        store.create_project({QStringLiteral("客户"), QStringLiteral("aTrust"), QStringLiteral("9"),
                             QStringLiteral("u"), QStringLiteral("vpn pw")});
    // ProjectStore keeps the VPN password in the secret store under its SECRET_SERVICE, keyed by
    // the project id.
    QCOMPARE(LibSecretStore().read(ProjectStore::SECRET_SERVICE, p.id), QStringLiteral("vpn pw"));
    LibSecretStore other;
    // A second ProjectStore on the same directory, with an unrelated LibSecretStore, gets the
    // password back from the keyring.
    QCOMPARE(ProjectStore(other, dir.path()).list_projects().value(0).vpn_password, QStringLiteral("vpn pw"));
    store.delete_project(p.id);
    QCOMPARE(LibSecretStore().read(ProjectStore::SECRET_SERVICE, p.id), std::nullopt);
  }

  void read_all_gives_the_entries_of_one_service_as_they_are_now() {
    const QString service = QStringLiteral("listed-service");
    // The value starting with U+FEFF shows whether a listing strips a leading byte order mark. The
    // CJK key and emoji value cover non-ASCII keys and values.
    const Entries written = {
        {QStringLiteral("bom"), QChar(0xFEFF) + QStringLiteral("starts with a byte order mark")},
        {QStringLiteral("账号"), QStringLiteral("中文密码")},
        {QStringLiteral("emoji"), QStringLiteral("🔑 key 😀")},
    };
    LibSecretStore store;
    QCOMPARE(store.read_all(service), Entries());
    for (auto entry = written.cbegin(); entry != written.cend(); ++entry)
      store.write(service, entry.key(), entry.value());
    // Services whose names only start with, or differ by a trailing space from, the listed one
    // must stay out of its listing, so matching is on the exact service name.
    store.write(QStringLiteral("listed-service-2"), QStringLiteral("bom"),
                QStringLiteral("of another service"));
    store.write(service + QLatin1Char(' '), QStringLiteral("other"), QStringLiteral("of another service"));
    QCOMPARE(store.read_all(service), written);

    // Another store changes an entry, removes one, puts one back under a new item and adds one:
    // the first store's next listing shows all of it.
    LibSecretStore other;
    other.write(service, QStringLiteral("账号"), QStringLiteral("改过的"));
    other.remove(service, QStringLiteral("emoji"));
    // Removing "bom" and writing it again gives a new keyring item with the same key, which the
    // earlier store must not miss.
    other.remove(service, QStringLiteral("bom"));
    other.write(service, QStringLiteral("bom"), QStringLiteral("second item"));
    other.write(service, QStringLiteral("late"), QStringLiteral("added later"));
    const Entries now = {
        {QStringLiteral("bom"), QStringLiteral("second item")},
        {QStringLiteral("账号"), QStringLiteral("改过的")},
        {QStringLiteral("late"), QStringLiteral("added later")},
    };
    QCOMPARE(store.read_all(service), now);
    QCOMPARE(LibSecretStore().read_all(service), now);
  }

  // Two windows on one data directory: the second changes the password, the first puts back
  // what it last saw. That change is a real one and must reach the keyring.
  void a_password_changed_meanwhile_is_not_lost() {
    QTemporaryDir dir;
    LibSecretStore secrets_a, secrets_b;
    ProjectStore a(secrets_a, dir.path()), b(secrets_b, dir.path());
    const Project p = a.create_project(vpn_project(QStringLiteral("pw-1")));
    QCOMPARE(a.list_projects().value(0).vpn_password, QStringLiteral("pw-1"));
    b.update_project(p.id, vpn_project(QStringLiteral("pw-2")));
    // a writes back pw-1, the same value it last saw, after b wrote pw-2. The store must still
    // write it rather than treat it as unchanged.
    a.update_project(p.id, vpn_project(QStringLiteral("pw-1")));

    LibSecretStore fresh;
    QCOMPARE(ProjectStore(fresh, dir.path()).list_projects().value(0).vpn_password, QStringLiteral("pw-1"));
    // b's own listing also shows pw-1, so b reads the keyring instead of keeping the pw-2 it
    // wrote.
    QCOMPARE(b.list_projects().value(0).vpn_password, QStringLiteral("pw-1"));
    a.delete_project(p.id);
  }

  // The data function shares the rows of operation_rows, so one row runs per operation.
  void locked_keyring_is_unlocked_with_one_prompt_per_operation_data() { operation_rows(); }
  void locked_keyring_is_unlocked_with_one_prompt_per_operation() {
    QFETCH(Operation, operation);
    QFETCH(Entries, read);
    QFETCH(Entries, after);
    LibSecretStore store;
    // The entries are written while the keyring is unlocked, and only then is it locked.
    put_entries(store);
    lock_default_collection();
    ScriptedPrompter prompter(ScriptedPrompter::Answer::Accept, kKeyringPassword);

    Entries got;
    // got is assigned inside the lambda, so it stays empty if the operation throws.
    QCOMPARE(error_kind([&] { got = perform(operation, store); }), QStringLiteral("<no error>"));
    QCOMPARE(got, read);
    // One prompt unlocks the keyring for the whole operation.
    QCOMPARE(prompter.prompts(), 1);
    QVERIFY(!default_collection_locked());
    QCOMPARE(LibSecretStore().read_all(kOperationService), after);
    // The count is still 1 after the second store's read_all, so that read needed no further
    // unlock.
    QCOMPARE(prompter.prompts(), 1);
  }

  void declined_unlock_refuses_every_operation_as_locked_data() { operation_rows(); }
  void declined_unlock_refuses_every_operation_as_locked() {
    QFETCH(Operation, operation);
    LibSecretStore store;
    put_entries(store);
    lock_default_collection();
    // Cancel declines the unlock, so the operation must fail as Locked instead of reading or
    // writing anything.
    ScriptedPrompter prompter(ScriptedPrompter::Answer::Cancel);

    QCOMPARE(error_kind([&] { perform(operation, store); }), QStringLiteral("Locked"));
    QCOMPARE(prompter.prompts(), 1);
    QVERIFY(default_collection_locked());

    // Nothing was changed.
    prompter.answer_with(ScriptedPrompter::Answer::Accept, kKeyringPassword);
    // Accepting now unlocks the keyring on a second prompt, and the listing still equals kEntries.
    QCOMPARE(store.read_all(kOperationService), kEntries);
    QCOMPARE(prompter.prompts(), 2);
  }

  void project_listing_reports_a_declined_unlock() {
    QTemporaryDir dir;
    LibSecretStore secrets;
    ProjectStore store(secrets, dir.path());
    store.create_project(vpn_project(QStringLiteral("pw")));
    QCOMPARE(store.list_projects().value(0).vpn_password, QStringLiteral("pw"));
    lock_default_collection();
    ScriptedPrompter prompter(ScriptedPrompter::Answer::Cancel);

    // testing::error_of gives the message of the error thrown, here the user-facing text
    // ProjectStore shows for a locked keyring.
    QCOMPARE(testing::error_of([&] { store.list_projects(); }),
             QStringLiteral("系统密钥环已锁定，无法读取或保存 VPN 密码。请先解锁系统密钥环后重试。"));
    QCOMPARE(prompter.prompts(), 1);
  }

  void no_session_bus_fails_at_once_as_no_service_data() { operation_rows(); }
  void no_session_bus_fails_at_once_as_no_service() {
    QFETCH(Operation, operation);
    // The store reaches the keyring first: libsecret's shared connection to it outlives the bus
    // settings, and must not be what answers below.
    LibSecretStore store;
    put_entries(store);
    // fresh is created before the bus is hidden but has not reached the keyring yet, unlike store.
    LibSecretStore fresh;
    QTemporaryDir runtime_dir;
    // The environment stays changed until the end of this function, when no_bus restores it before
    // cleanup runs.
    const NoSessionBus no_bus(runtime_dir.path());

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(error_kind([&] { perform(operation, store); }), QStringLiteral("NoService"));
    QCOMPARE(error_kind([&] { perform(operation, fresh); }), QStringLiteral("NoService"));
    // Both stores must give up within 500 ms instead of waiting on a connection attempt.
    QCOMPARE_LT(timer.elapsed(), 500);
  }

  void project_listing_without_a_session_bus_says_the_service_is_missing() {
    QTemporaryDir dir, runtime_dir;
    LibSecretStore secrets;
    ProjectStore store(secrets, dir.path());
    store.create_project(vpn_project(QStringLiteral("pw")));
    const NoSessionBus no_bus(runtime_dir.path());

    const QString message = testing::error_of([&] { store.list_projects(); });
    // Only the prefix is compared because the message may go on with further detail. QVERIFY2
    // prints the whole message if it does not match.
    QVERIFY2(message.startsWith(QStringLiteral("系统密钥环服务不可用")), qPrintable(message));
  }

  // No prompter answers here: the system's own one has no display to show itself on, which
  // declines the unlock.
  void locked_keyring_is_reported_not_read_as_empty() {
    QTemporaryDir dir;
    LibSecretStore secrets;
    ProjectStore store(secrets, dir.path());
    const Project p = store.create_project({QStringLiteral("A"), QStringLiteral("aTrust"), QStringLiteral("9"),
                                           QStringLiteral("u"), QStringLiteral("pw")});
    lock_default_collection();

    LibSecretStore fresh;
    try {
      fresh.read(ProjectStore::SECRET_SERVICE, p.id);
      // Returning normally, even with std::nullopt, means a locked keyring was taken for a missing
      // entry.
      QFAIL("a locked keyring read as a missing entry");
    } catch (const SecretStoreError& error) {
      QCOMPARE(error.kind(), SecretStoreError::Kind::Locked);
    }
    LibSecretStore another;
    // Through ProjectStore the same Locked failure reaches the caller as a StorageError.
    QVERIFY_THROWS_EXCEPTION(StorageError, ProjectStore(another, dir.path()).list_projects());
  }
};

// The tests run on a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(LibSecretStoreTest)
#include "test_libsecret_store.moc"
