// Listing and creating projects at 100, 1,000 and 10,000 projects, with the in-memory secret
// store, on a temporary data directory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <boost/json.hpp>

#include "storage/json_text.h"
#include "storage/memory_secret_store.h"
#include "storage/project_store.h"

namespace {

using namespace opsdesk;
namespace json = boost::json;

// A data directory holding `count` VPN projects with passwords, as the program writes it.
struct Fixture {
  QTemporaryDir dir;
  MemorySecretStore secrets;
  QByteArray projects_file, credentials_file;

  explicit Fixture(int count) {
    json::array projects;
    json::object credentials;
    for (int i = 0; i < count; ++i) {
      const std::string id =
          QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toStdString();
      projects.push_back(json::object{{"id", id},
                                      {"project_name", "客户项目 " + std::to_string((i * 7919) % count)},
                                      {"vpn_type", "aTrust"},
                                      {"mdm_version", "rir13.2.0.0"}});
      credentials[id] = json::object{{"vpn_user", "ops" + std::to_string(i)}};
      secrets.write(ProjectStore::SECRET_SERVICE, QString::fromStdString(id), QStringLiteral("password"));
    }
    projects_file = QByteArray::fromStdString(json_written_form(projects) + "\n");
    credentials_file = QByteArray::fromStdString(json_written_form(credentials) + "\n");
    reset();
  }

  void reset() {
    for (const auto& [name, bytes] :
         {std::pair{"projects.json", &projects_file}, std::pair{"vpn_credentials.json", &credentials_file}}) {
      QFile file(dir.filePath(QString::fromLatin1(name)));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
      file.write(*bytes);
    }
  }
};

void list_projects(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  ProjectStore store(fixture.secrets, fixture.dir.path());
  for (auto _ : state) benchmark::DoNotOptimize(store.list_projects());
  state.SetLabel("in-memory secret store");
}

void create_project(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  ProjectStore store(fixture.secrets, fixture.dir.path());
  for (auto _ : state) {
    store.create_project(QStringLiteral("新项目"), QStringLiteral("aTrust"), QStringLiteral("MDM9"),
                         QStringLiteral("user"), QStringLiteral("secret"));
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(list_projects)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(create_project)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
