// Listing, creating, updating and deleting projects at 100 to 100,000 projects, with the
// in-memory secret store, on a temporary data directory; then the listing side by side with the
// Python twin in bench/list_projects.py on the same files, in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "app/process_setup.h"
#include "project_files.h"
#include "storage/json_file.h"
#include "storage/project_file_reader.h"
#include "storage/text_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
// Time spent in fsync() since the start, which the changes wait for and which depends on the
// disk only.
Clock::duration time_in_fsync{};

}  // namespace

// Every fsync of the program goes through here, so that its time can be told apart.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  const Clock::time_point start = Clock::now();
  const int result = real(fd);
  time_in_fsync += Clock::now() - start;
  return result;
}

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

// One change per iteration on freshly written files; the counter "outside_fsync_ms" is the
// median time of a change without the two fsyncs, in milliseconds (the median, because on a
// shared machine a few changes wait for the processor or the disk much longer than the rest),
// and "outside_fsync_mean_ms" the mean.
template <typename Change>
void change_projects(benchmark::State& state, Change change) {
  Fixture fixture(int(state.range(0)));
  ProjectStore store(fixture.secrets, fixture.dir.path());
  const QString some_id = store.list_projects().at(state.range(0) / 2).id;
  std::vector<double> outside_ms;
  for (auto _ : state) {
    const Clock::duration fsync_before = time_in_fsync;
    const Clock::time_point start = Clock::now();
    change(store, some_id);
    const Clock::duration outside = Clock::now() - start - (time_in_fsync - fsync_before);
    outside_ms.push_back(std::chrono::duration<double, std::milli>(outside).count());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.counters["outside_fsync_mean_ms"] =
      std::accumulate(outside_ms.begin(), outside_ms.end(), 0.0) / double(outside_ms.size());
  std::nth_element(outside_ms.begin(), outside_ms.begin() + std::ptrdiff_t(outside_ms.size() / 2), outside_ms.end());
  state.counters["outside_fsync_ms"] = outside_ms[outside_ms.size() / 2];
}

void create_project(benchmark::State& state) {
  change_projects(state, [](ProjectStore& store, const QString&) {
    store.create_project({QStringLiteral("新项目"), QStringLiteral("aTrust"), QStringLiteral("MDM9"),
                          QStringLiteral("user"), QStringLiteral("secret")});
  });
}

void update_project(benchmark::State& state) {
  change_projects(state, [](ProjectStore& store, const QString& id) {
    store.update_project(id, {QStringLiteral("改名的项目"), QStringLiteral("aTrust"), QStringLiteral("MDM9"),
                              QStringLiteral("user"), QStringLiteral("new secret")});
  });
}

void delete_project(benchmark::State& state) {
  change_projects(state, [](ProjectStore& store, const QString& id) { store.delete_project(id); });
}

// The least that any change of the two files costs, for comparison: both files read and checked
// as the store reads them, and both replaced by the same bytes as the store replaces them, with
// nothing parsed, checked or written anew.
void change_floor(benchmark::State& state) {
  change_projects(state, [](ProjectStore& store, const QString&) {
    for (const QString& path : {store.projects_path, store.credentials_path}) {
      JsonWriter writer = json_file_writer("\n");
      writer.text() = *_read_json_text(path);
      writer.text().pop_back();  // the writer ends the file with its line break
      _write_json(path, writer);
    }
  });
}

// The two files read as a change reads them, from memory: the parse and the checks alone.
void read_for_change(benchmark::State& state) {
  MemorySecretStore secrets;
  const bench::ProjectFiles files(int(state.range(0)), secrets);
  const std::string_view projects(files.projects.constData(), std::size_t(files.projects.size()));
  const std::string_view credentials(files.credentials.constData(), std::size_t(files.credentials.size()));
  for (auto _ : state) {
    QList<ProjectSource> project_sources;
    QList<CredentialSource> credential_sources;
    const std::optional<QList<StoredProject>> read = read_projects_text(projects, &project_sources);
    benchmark::DoNotOptimize(read_credentials_text(credentials, *read, &credential_sources, &project_sources));
  }
}

// For comparison with read_for_change: the same two texts checked by Boost.JSON's own parser
// with a handler that keeps nothing, the least that checking them as JSON costs with it. The
// UTF-8 is left out, as there: the store checks it while reading the files.
struct NothingKept {
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_key_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_bool(bool, boost::system::error_code&) { return true; }
  bool on_null(boost::system::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }
};

void check_only_json(benchmark::State& state) {
  MemorySecretStore secrets;
  const bench::ProjectFiles files(int(state.range(0)), secrets);
  for (auto _ : state) {
    for (const QByteArray* text : {&files.projects, &files.credentials}) {
      boost::json::parse_options options;
      options.allow_invalid_utf8 = true;
      boost::json::basic_parser<NothingKept> parser(options);
      boost::system::error_code error;
      parser.write_some(false, text->constData(), std::size_t(text->size()), error);
      if (error) std::abort();
    }
  }
}

BENCHMARK(read_for_change)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(check_only_json)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(list_projects)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(create_project)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(update_project)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(delete_project)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(change_floor)->Arg(10000)->Unit(benchmark::kMillisecond);

// The median of `runs` listings, in milliseconds.
double median_listing_ms(ProjectStore& store, int runs) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(store.list_projects());
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The Python twin's median over `runs` listings of the same files, in milliseconds; -1 when it
// cannot be run.
double python_listing_ms(const QString& data_dir, int runs) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(OPSDESK_PYTHON_TWIN), data_dir, QString::number(runs)});
  if (!python.waitForFinished(600000) || python.exitCode() != 0) return -1;
  bool ok = false;
  const double ms = QString::fromUtf8(python.readAllStandardOutput()).section(u' ', 0, 0).toDouble(&ok);
  return ok ? ms : -1;
}

// The least that a listing handing out Project records the way this one does costs, in
// milliseconds (median of `runs`): the texts that differ from project to project (id, name,
// account) made in a text pool from UTF-8 already in memory, the ones that repeat (kind,
// version, password) shared, the records put in a list, and all of it freed again. No reading,
// parsing, joining or sorting. With `in_name_order`, the records are made in the order of the
// list, each from texts wherever they stand in memory, as the listing does (the order is known
// beforehand).
double median_strings_floor_ms(const Fixture& fixture, int runs, bool in_name_order) {
  namespace json = boost::json;
  struct Texts {
    std::string id, name, user;
  };
  std::vector<Texts> texts;
  const json::value projects = json::parse(fixture.files.projects.toStdString());
  const json::value accounts = json::parse(fixture.files.credentials.toStdString());
  for (const json::value& project : projects.as_array()) {
    const json::string& id = project.at("id").as_string();
    texts.push_back({std::string(id), std::string(project.at("project_name").as_string()),
                     std::string(accounts.at(id).at("vpn_user").as_string())});
  }
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (in_name_order)
    std::stable_sort(order.begin(), order.end(),
                     [&texts](std::size_t a, std::size_t b) { return texts[a].name < texts[b].name; });
  const QString kind = QStringLiteral("aTrust"), version = QStringLiteral("rir13.2.0.0"),
                password = QStringLiteral("password");
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    {
      QList<Project> records;
      records.reserve(qsizetype(texts.size()));
      TextPool pool;
      for (const std::size_t i : order) {
        const Texts& t = texts[i];
        records.append({pool.text(t.id), pool.text(t.name), kind, version, pool.text(t.user), password});
      }
      benchmark::DoNotOptimize(records);
    }
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Keeps this process, and the Python twin it starts, on the processor it runs on now. On a
// virtual machine one processor can be much slower than another for minutes at a time; the
// ratio of one run must not depend on where each of the two processes happened to land.
void stay_on_this_processor() {
  const int processor = sched_getcpu();
  if (processor < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Run as "bench_storage --compare COUNT": the listing, the Python twin and the two floors of
// the records, one after the other on the same files, in a process of its own as the Python
// twin has; prints the four medians.
int compare_in_this_process(int count) {
  stay_on_this_processor();
  Fixture fixture(count);
  ProjectStore store(fixture.secrets, fixture.dir.path());
  const int runs = count >= 100000 ? 5 : 21;
  median_listing_ms(store, 2);  // the files in the page cache, the allocator warmed up
  const double own = median_listing_ms(store, runs);
  const double floor = median_strings_floor_ms(fixture, runs, false);
  const double sorted_floor = median_strings_floor_ms(fixture, runs, true);
  std::printf("%.3f %.3f %.3f %.3f\n", own, python_listing_ms(fixture.dir.path(), runs), floor, sorted_floor);
  return 0;
}

// The listing against its Python twin at 1,000, 10,000 and 100,000 projects.
void compare_with_python(const char* program) {
  std::printf(
      "\nlist_projects against the Python twin (bench/list_projects.py), median of each;\n"
      "floor: only making and freeing the records' texts; sorted: the same in name order, as the\n"
      "listing does (see median_strings_floor_ms):\n");
  std::printf("%-10s %12s %12s %8s %12s %12s %14s\n", "projects", "C++ (ms)", "Python (ms)", "ratio",
              "floor (ms)", "sorted (ms)", "Python/sorted");
  for (const int count : {1000, 10000, 100000}) {
    QProcess child;
    child.start(QString::fromLocal8Bit(program), {QStringLiteral("--compare"), QString::number(count)});
    double own = -1, python = -1, floor = -1, sorted_floor = -1;
    if (child.waitForFinished(1200000) && child.exitCode() == 0) {
      const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).split(u' ');
      own = figures.value(0).toDouble();
      python = figures.value(1).toDouble();
      floor = figures.value(2).toDouble();
      sorted_floor = figures.value(3).toDouble();
    }
    if (own <= 0 || python <= 0 || sorted_floor <= 0)
      std::printf("%-10d %12.2f %12s %8s %12.2f %12.2f %14s\n", count, own, "n/a", "n/a", floor, sorted_floor,
                  "n/a");
    else
      std::printf("%-10d %12.2f %12.2f %7.1fx %12.2f %12.2f %13.1fx\n", count, own, python, python / own,
                  floor, sorted_floor, python / sorted_floor);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using opsdesk::keep_large_buffers_for_reuse;
  QCoreApplication application(argc, argv);
  keep_large_buffers_for_reuse();  // as the program does
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return compare_in_this_process(std::atoi(argv[2]));
  // A run that picks benchmarks by name leaves the comparison out.
  const bool filtered = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::strncmp(argument, "--benchmark_filter", 18) == 0;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!filtered) compare_with_python(argv[0]);
  return 0;
}
