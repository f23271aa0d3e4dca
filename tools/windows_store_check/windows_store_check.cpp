// The project store as it runs on Windows, checked under Wine by scripts/windows/build.sh: data
// files beside a temporary "executable directory" with CR LF line breaks, passwords in the
// Credential Manager, changes and a refused secret. Prints one TAP line per check.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "storage/project_store.h"
#include "storage/windows_secret_store.h"
#include "support/tap.h"

namespace {

QByteArray bytes_of(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace opsdesk;
  QCoreApplication application(argc, argv);
  QTemporaryDir dir;
  WindowsSecretStore secrets;
  ProjectStore store(secrets, dir.path());

  const QString password = QStringLiteral("\uFEFF密码 \U0001F511 \"x\"");
  const Project first = store.create_project({QStringLiteral("客户甲"), QStringLiteral("aTrust"),
                                              QStringLiteral("RIR13"), QStringLiteral("ops"), password});
  // The password comes back exactly, its leading U+FEFF too (no byte order mark to drop).
  const Project second =
      store.create_project({QStringLiteral("Straße"), NO_VPN, QStringLiteral("MDM9"), QString(), QString()});
  const QByteArray projects = bytes_of(store.projects_path);
  TAP_CHECK(projects.startsWith("[\r\n  {\r\n    \"id\": \"") && projects.endsWith("\r\n]\r\n"));
  TAP_CHECK(!projects.contains("\n\n") && projects.count('\n') == projects.count("\r\n"));
  TAP_CHECK(bytes_of(store.credentials_path) ==
        QStringLiteral("{\r\n  \"%1\": {\r\n    \"vpn_user\": \"ops\"\r\n  }\r\n}\r\n").arg(first.id).toUtf8());
  TAP_CHECK(secrets.read(ProjectStore::SECRET_SERVICE, first.id) == password);

  const QList<Project> listed = store.list_projects();
  TAP_CHECK(listed.size() == 2 && listed[0].project_name == QStringLiteral("Straße") && listed[1].vpn_password == password);

  // A name that folds alike is refused; an update keeps the file's form.
  bool refused = false;
  try {
    store.create_project({QStringLiteral("STRASSE"), NO_VPN, QStringLiteral("9"), QString(), QString()});
  } catch (const StorageError&) {
    refused = true;
  }
  TAP_CHECK(refused);
  store.update_project(first.id, {QStringLiteral("客户乙"), QStringLiteral("aTrust"), QStringLiteral("RIR13"),
                                  QStringLiteral("ops2"), QStringLiteral("新密码")});
  TAP_CHECK(store.get_project(first.id)->vpn_password == QStringLiteral("新密码"));
  TAP_CHECK(bytes_of(store.projects_path).count('\n') == bytes_of(store.projects_path).count("\r\n"));

  // More than the Credential Manager holds: refused in Chinese, nothing changed.
  QString message;
  try {
    store.update_project(first.id, {QStringLiteral("客户乙"), QStringLiteral("aTrust"), QStringLiteral("RIR13"),
                                    QStringLiteral("ops2"), QString(1281, QLatin1Char('x'))});
  } catch (const StorageError& error) {
    message = error.message();
  }
  TAP_CHECK(message.contains(QStringLiteral("1280")));
  TAP_CHECK(store.get_project(first.id)->vpn_password == QStringLiteral("新密码"));

  store.delete_project(first.id);
  store.delete_project(second.id);
  TAP_CHECK(store.list_projects().isEmpty());
  TAP_CHECK(!secrets.read(ProjectStore::SECRET_SERVICE, first.id).has_value());
  TAP_CHECK(bytes_of(store.projects_path) == "[]\r\n");

  return opsdesk::testing::tap::finish();
}
