// The projects page at 10,000 projects: one search keystroke (filter, relayout and repaint)
// and one refresh_projects (listing, table, pickers and service tables), on the offscreen
// platform with the in-memory secret store; then refresh_projects against the listing alone,
// in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/process_setup.h"
#include "app/project_app.h"
#include "app/projects_page.h"
#include "project_files.h"
#include "support/fixed_clock.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_chat_transport.h"

namespace {

using namespace opsdesk;

struct Fixture {
  QTemporaryDir dir;
  MemorySecretStore secrets;
  testing::RecordingMessageBoxes boxes;  // answers yes
  testing::FixedClock clock;
  testing::ScriptedChatTransport chat;
  std::unique_ptr<ProjectApp> app;

  explicit Fixture(int count) {
    bench::ProjectFiles(count, secrets).write_to(dir.path());
    app = std::make_unique<ProjectApp>(AppServices{secrets, boxes, clock, chat, dir.path()});
    if (!QTest::qWaitForWindowExposed(app.get())) std::abort();
  }
};

// Made in main(), since the window must go before the application object.
Fixture* the_fixture = nullptr;
Fixture& fixture() { return *the_fixture; }

// Types one character and takes it back, alternately, each keystroke drawn to the screen.
void search_keystroke(benchmark::State& state) {
  Fixture& f = fixture();
  QLineEdit* search = qobject_cast<ProjectsPage*>(f.app->page(PageKey::projects))->search_field();
  search->setFocus();
  bool typed = false;
  for (auto _ : state) {
    QTest::keyClick(search, typed ? Qt::Key_Backspace : Qt::Key_7);
    QCoreApplication::processEvents();
    typed = !typed;
  }
}

void refresh_projects(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.app->refresh_projects();
    QCoreApplication::processEvents();
  }
}

// The median of `runs` calls, in milliseconds.
template <typename Work>
double median_ms(int runs, Work work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void compare_refresh_with_listing() {
  Fixture& f = fixture();
  ProjectStore store(f.secrets, f.dir.path());
  const double listing = median_ms(21, [&] { benchmark::DoNotOptimize(store.list_projects()); });
  const double refresh = median_ms(21, [&] {
    f.app->refresh_projects();
    QCoreApplication::processEvents();
  });
  // The first refresh after the program went idle and handed its free memory back.
  std::vector<double> after_idle;
  for (int run = 0; run < 7; ++run) {
    return_free_memory();
    after_idle.push_back(median_ms(1, [&] {
      f.app->refresh_projects();
      QCoreApplication::processEvents();
    }));
  }
  std::sort(after_idle.begin(), after_idle.end());
  std::printf("\nrefresh_projects at 10,000 projects: %.2f ms, list_projects alone: %.2f ms, ratio %.1f\n",
              refresh, listing, refresh / listing);
  std::printf("the first refresh after the free memory went back: %.2f ms, ratio %.1f\n", after_idle[3],
              after_idle[3] / listing);
}

BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(refresh_projects)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  using opsdesk::keep_large_buffers_for_reuse;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  keep_large_buffers_for_reuse();  // as the program does
  benchmark::Initialize(&argc, argv);
  auto fixture = std::make_unique<Fixture>(10000);
  the_fixture = fixture.get();
  benchmark::RunSpecifiedBenchmarks();
  compare_refresh_with_listing();
  fixture.reset();
  benchmark::Shutdown();
  return 0;
}
