// Listing projects whose VPN passwords are in a real Secret Service: a gnome-keyring-daemon on a
// private session bus, which tests/support/with-keyring.sh starts (this program runs itself
// under it). At 200 and 1,000 projects: the first listing with a new store, the second with the
// same store, and, for comparison, one lookup per password as the store once did; at 1,000 also
// one new project. Each with its time and the D-Bus method calls this process sent for it.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_files.h"
#include "storage/libsecret_schema.h"
#include "storage/libsecret_store.h"

namespace {

using namespace opsdesk;

constexpr int kRuns = 5;  // each figure is the median of this many runs

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_keyring: %s\n", what.c_str());
  std::exit(1);
}

// The D-Bus method calls this process sends on the session bus, counted as they leave. libsecret
// and the store both use the process's shared connection to the session bus.
class CallCounter {
 public:
  struct Calls {
    int secret_service = 0;  // to the Secret Service
    int bus = 0;             // to the bus itself (name owners, signal matches)
    std::map<std::string, int> methods;

    std::string text() const {
      std::string methods_text;
      for (const auto& [method, count] : methods)
        methods_text += (methods_text.empty() ? "" : ", ") + method + " " + std::to_string(count);
      return std::to_string(secret_service + bus) + " (" + methods_text + ")";
    }
  };

  CallCounter() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) die(std::string("no session bus: ") + error->message);
    filter_ = g_dbus_connection_add_filter(bus_, &CallCounter::count, this, nullptr);
  }
  ~CallCounter() {
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  CallCounter(const CallCounter&) = delete;
  CallCounter& operator=(const CallCounter&) = delete;

  void start() {
    const std::lock_guard lock(mutex_);
    calls_ = {};
  }
  Calls taken() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Runs on GDBus's worker thread for every message in or out.
  static GDBusMessage* count(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    auto* self = static_cast<CallCounter*>(data);
    const char* destination = g_dbus_message_get_destination(message);
    const std::lock_guard lock(self->mutex_);
    if (destination && std::string_view(destination) == "org.freedesktop.DBus")
      ++self->calls_.bus;
    else
      ++self->calls_.secret_service;
    ++self->calls_.methods[g_dbus_message_get_member(message)];
    return message;
  }

  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  mutable std::mutex mutex_;
  Calls calls_;
};

struct Measured {
  double milliseconds;
  CallCounter::Calls calls;  // of the last run; every run makes the same calls
};

// Runs `action` kRuns times, `prepare` untimed before each run.
template <typename Prepare, typename Action>
Measured measure(CallCounter& counter, Prepare prepare, Action action) {
  std::vector<double> times;
  CallCounter::Calls calls;
  for (int run = 0; run < kRuns; ++run) {
    prepare();
    counter.start();
    QElapsedTimer timer;
    timer.start();
    action();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    calls = counter.taken();
  }
  std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
  return {times[kRuns / 2], calls};
}

// The listing as it was before the store read a service's entries together: one lookup each.
void look_up_one_by_one(const QList<QString>& accounts) {
  const QByteArray service = ProjectStore::SECRET_SERVICE.toUtf8();
  for (const QString& account : accounts) {
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(secret_schema(), nullptr, &error, "service", service.constData(),
                                                  "account", account.toUtf8().constData(), nullptr);
    if (!password) die("lookup of " + account.toStdString() + " failed");
    secret_password_free(password);
  }
}

// As the store writes an entry, without its checks first: filling the keyring takes long enough.
void put_in_keyring(const QString& account, const QString& password) {
  const QByteArray label =
      QStringLiteral("opsdesk %1 %2").arg(ProjectStore::SECRET_SERVICE, account).toUtf8();
  GError* error = nullptr;
  secret_password_store_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                             password.toUtf8().constData(), nullptr, &error, "service",
                             ProjectStore::SECRET_SERVICE.toUtf8().constData(), "account",
                             account.toUtf8().constData(), nullptr);
  if (error) die(std::string("cannot fill the keyring: ") + error->message);
}

void check_listing(const QList<Project>& projects, int count) {
  if (projects.size() != count) die("listed " + std::to_string(projects.size()) + " projects");
  for (const Project& project : projects)
    if (project.vpn_password != QStringLiteral("password")) die("a listed password is wrong");
}

void print_row(int count, const char* what, const Measured& measured) {
  std::printf("%8d  %-34s %10.2f ms  %s\n", count, what, measured.milliseconds,
              measured.calls.text().c_str());
}

void run() {
  CallCounter counter;
  QTemporaryDir dir;
  if (!dir.isValid()) die("no temporary directory");
  QSet<QString> in_keyring;

  std::printf("Secret Service: gnome-keyring-daemon on a private session bus; median of %d runs.\n", kRuns);
  std::printf("%8s  %-34s %13s  %s\n", "projects", "", "time", "D-Bus method calls (by method)");
  for (const int count : {200, 1000}) {
    // The data files, and the passwords that the keyring does not hold yet: the projects of
    // the smaller size are the first ones of the larger.
    MemorySecretStore passwords;
    const bench::ProjectFiles files(count, passwords);
    files.write_to(dir.path());
    const QHash<QString, QString> entries = passwords.read_all(ProjectStore::SECRET_SERVICE);
    QElapsedTimer filling;
    filling.start();
    int added = 0;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
      if (in_keyring.contains(entry.key())) continue;
      put_in_keyring(entry.key(), entry.value());
      in_keyring.insert(entry.key());
      ++added;
    }
    std::fprintf(stderr, "(%d passwords put in the keyring in %.1f s)\n", added,
                 double(filling.elapsed()) / 1000);

    std::optional<LibSecretStore> store;
    const Measured first = measure(
        counter, [&] { store.emplace(); },
        [&] { check_listing(ProjectStore(*store, dir.path()).list_projects(), count); });
    const Measured second = measure(
        counter, [] {}, [&] { check_listing(ProjectStore(*store, dir.path()).list_projects(), count); });
    const QList<QString> accounts = entries.keys();
    const Measured one_by_one = measure(
        counter, [] {}, [&] { look_up_one_by_one(accounts); });
    print_row(count, "listing, new store", first);
    print_row(count, "listing again, same store", second);
    print_row(count, "one lookup per password (old way)", one_by_one);

    if (count == 1000) {
      ProjectStore projects(*store, dir.path());
      std::optional<Project> created;
      int number = 0;
      const Measured create = measure(
          counter,
          [&] {
            if (created) projects.delete_project(created->id);
          },
          [&] {
            created = projects.create_project({QStringLiteral("新项目 %1").arg(++number),
                                               QStringLiteral("aTrust"), QStringLiteral("MDM9"),
                                               QStringLiteral("user"), QStringLiteral("secret")});
          });
      projects.delete_project(created->id);
      print_row(count, "create_project", create);
    }
  }
}

// Never against the user's own keyring: without the private one, start over inside it.
void run_inside_private_keyring(char** argv) {
  if (!qEnvironmentVariableIsEmpty("OPSDESK_PRIVATE_KEYRING")) return;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> arguments{const_cast<char*>(OPSDESK_WITH_KEYRING), self.data()};
  for (char** argument = argv + 1; *argument; ++argument) arguments.push_back(*argument);
  arguments.push_back(nullptr);
  ::execv(OPSDESK_WITH_KEYRING, arguments.data());
  die(std::string("cannot run ") + OPSDESK_WITH_KEYRING);
}

}  // namespace

int main(int argc, char** argv) {
  run_inside_private_keyring(argv);
  QCoreApplication application(argc, argv);
  try {
    run();
  } catch (const SecretStoreError& error) {
    die("secret store: " + error.detail().toStdString());
  } catch (const std::exception& error) {
    die(error.what());
  }
  return 0;
}
