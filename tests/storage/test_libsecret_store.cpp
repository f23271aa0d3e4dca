// The libsecret secret store against a real Secret Service: a private gnome-keyring-daemon that
// support/with-keyring.sh starts on a private session bus.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <QTemporaryDir>
#include <QtTest>

#include "storage/libsecret_store.h"
#include "storage/project_store.h"

using namespace opsdesk;

namespace {

const QString kService = QStringLiteral("test-service");

void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  QVERIFY(service);
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  QVERIFY(collection);
  GList* objects = g_list_append(nullptr, collection);
  const int locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  QCOMPARE(locked, 1);
}

}  // namespace

class LibSecretStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("OPSDESK_PRIVATE_KEYRING"))
      QSKIP("runs only inside support/with-keyring.sh, never against the user's own keyring");
  }

  void write_read_remove_reach_the_keyring() {
    const QString secret = QStringLiteral(" 密码 with spaces 😀 ");
    LibSecretStore store;
    QCOMPARE(store.read(kService, QStringLiteral("a")), std::nullopt);
    store.write(kService, QStringLiteral("a"), secret);
    store.write(kService, QStringLiteral("b"), QStringLiteral("other"));
    QCOMPARE(store.read(kService, QStringLiteral("a")), secret);

    // A second store has no memory of the first one's writes: it reads the keyring.
    LibSecretStore fresh;
    QCOMPARE(fresh.read(kService, QStringLiteral("a")), secret);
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
    QCOMPARE(LibSecretStore().read(ProjectStore::SECRET_SERVICE, p.id), QStringLiteral("vpn pw"));
    LibSecretStore other;
    QCOMPARE(ProjectStore(other, dir.path()).list_projects().value(0).vpn_password, QStringLiteral("vpn pw"));
    store.delete_project(p.id);
    QCOMPARE(LibSecretStore().read(ProjectStore::SECRET_SERVICE, p.id), std::nullopt);
  }

  // Runs last: the keyring stays locked afterwards.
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
      QFAIL("a locked keyring read as a missing entry");
    } catch (const SecretStoreError& error) {
      QCOMPARE(error.kind(), SecretStoreError::Kind::Locked);
    }
    LibSecretStore another;
    QVERIFY_THROWS_EXCEPTION(StorageError, ProjectStore(another, dir.path()).list_projects());
  }
};

QTEST_GUILESS_MAIN(LibSecretStoreTest)
#include "test_libsecret_store.moc"
