// Listing and creating projects at 100, 1,000 and 10,000 projects, with the in-memory secret
// store, on a temporary data directory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <boost/json.hpp>

#include "app/process_setup.h"
#include "project_files.h"
#include "storage/json_file.h"

namespace {

using namespace opsdesk;

// A data directory holding `count` VPN projects with passwords.
struct Fixture {
  QTemporaryDir dir;
  MemorySecretStore secrets;
  bench::ProjectFiles files;

  explicit Fixture(int count) : files(count, secrets) { reset(); }
  void reset() { files.write_to(dir.path()); }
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
    store.create_project({QStringLiteral("新项目"), QStringLiteral("aTrust"), QStringLiteral("MDM9"),
                         QStringLiteral("user"), QStringLiteral("secret")});
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(list_projects)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(create_project)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using opsdesk::keep_large_buffers_for_reuse;
  QCoreApplication application(argc, argv);
  keep_large_buffers_for_reuse();  // as the program does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
