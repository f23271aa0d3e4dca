// Start-up to first paint: the main window with 0, 1,000 and 10,000 projects against a reference
// window of the same size and Chinese texts, built one after the other in the same run, and the
// private memory of a fresh process after the window with 1,000 and 10,000 projects has settled
// and been refreshed, with and without the allocator tuning of process_setup.
//
// Runs on a real window system (an X server, e.g. under xvfb-run) or offscreen. Passwords come
// from the in-memory secret store; bench_keyring measures the keyring itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/process_setup.h"
#include "app/project_app.h"
#include "project_files.h"
#include "support/fixed_clock.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_chat_transport.h"

namespace {

using namespace opsdesk;

// Notes the time of the first paint event of any widget.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~FirstPaint() override { QCoreApplication::instance()->removeEventFilter(this); }
  qint64 at = -1;  // milliseconds

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (at < 0 && event->type() == QEvent::Paint && watched->isWidgetType()) at = clock_.elapsed();
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

// Milliseconds from starting to build a window until its first paint.
qint64 time_to_first_paint(const std::function<std::unique_ptr<QWidget>()>& build) {
  QElapsedTimer clock;
  clock.start();
  FirstPaint paint(clock);
  std::unique_ptr<QWidget> window = build();
  window->show();
  while (paint.at < 0 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return paint.at;
}

// A plain window of the program's size with a sidebar-like column of Chinese texts.
std::unique_ptr<QWidget> reference_window() {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(QStringLiteral("运维项目管理"));
  window->resize(1240, 760);
  auto* row = new QHBoxLayout(window.get());
  for (const char* text : {"项目管理", "备份命令", "文件迁移", "AI服务识别", "日志截取"})
    row->addWidget(new QPushButton(QString::fromUtf8(text)));
  row->addWidget(new QLabel(QStringLiteral("运维提醒：迁移前先备份")), 1);
  return window;
}

qint64 median(std::vector<qint64> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Private dirty memory of this process in kilobytes (Linux).
long private_dirty_kb() {
  QFile smaps(QStringLiteral("/proc/self/smaps_rollup"));
  if (!smaps.open(QIODevice::ReadOnly)) return -1;
  long total = 0;
  for (const QByteArray& line : smaps.readAll().split('\n'))
    if (line.startsWith("Private_Dirty:")) total += line.mid(14).trimmed().split(' ').value(0).toLong();
  return total;
}

// Run as "bench_startup --memory COUNT tuned|untuned": the window with COUNT projects, refreshed
// three times as a day's work would, then the private memory of the whole process half a second
// later and again after four idle seconds.
int measure_memory(int argc, char** argv) {
  const int count = std::atoi(argv[2]);
  if (std::strcmp(argv[3], "tuned") == 0) keep_large_buffers_for_reuse();
  QApplication application(argc, argv);
  testing::RecordingMessageBoxes boxes;
  testing::FixedClock clock;
  testing::ScriptedChatTransport chat;
  QTemporaryDir dir;
  MemorySecretStore secrets;
  bench::ProjectFiles(count, secrets).write_to(dir.path());
  ProjectApp window(AppServices{secrets, boxes, clock, chat, dir.path()});
  QTest::qWait(500);
  for (int refresh = 0; refresh < 3; ++refresh) window.refresh_projects();
  QTest::qWait(500);
  const double busy = double(private_dirty_kb()) / 1024.0;
  QTest::qWait(4000);  // idle: the leftovers of the last list have gone back by now
  std::printf("%.1f %.1f\n", busy, double(private_dirty_kb()) / 1024.0);
  return 0;
}

// The private memory in MB of a fresh process holding the window, soon after refreshing and
// after an idle while ("-1 -1" when it cannot be run).
QString memory_of_window(const char* program, int count, bool tuned) {
  QProcess child;
  child.start(QString::fromLocal8Bit(program), {QStringLiteral("--memory"), QString::number(count),
                                                 tuned ? QStringLiteral("tuned") : QStringLiteral("untuned")});
  if (!child.waitForFinished(120000) || child.exitCode() != 0) return QStringLiteral("-1 -1");
  return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return measure_memory(argc, argv);
  keep_large_buffers_for_reuse();
  QApplication application(argc, argv);
  testing::RecordingMessageBoxes boxes;  // answers yes
  testing::FixedClock clock;
  testing::ScriptedChatTransport chat;
  std::printf("%-10s %12s %12s %8s\n", "projects", "window (ms)", "reference", "ratio");
  for (const int count : {0, 1000, 10000}) {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    bench::ProjectFiles(count, secrets).write_to(dir.path());
    std::vector<qint64> program, reference;
    for (int run = 0; run < 5; ++run) {
      reference.push_back(time_to_first_paint(reference_window));
      program.push_back(time_to_first_paint([&]() -> std::unique_ptr<QWidget> {
        return std::make_unique<ProjectApp>(AppServices{secrets, boxes, clock, chat, dir.path()});
      }));
    }
    std::printf("%-10d %12lld %12lld %8.2f\n", count, static_cast<long long>(median(program)),
                static_cast<long long>(median(reference)),
                double(median(program)) / double(std::max<qint64>(1, median(reference))));
  }

  std::printf("\nprivate dirty memory of the program with its window (MB), each in a fresh process:\n");
  std::printf("%-10s %24s %24s\n", "projects", "allocator tuned", "untuned");
  std::printf("%-10s %12s %11s %12s %11s\n", "", "after use", "when idle", "after use", "when idle");
  for (const int count : {0, 1000, 10000}) {
    const QStringList tuned = memory_of_window(argv[0], count, true).split(u' ');
    const QStringList untuned = memory_of_window(argv[0], count, false).split(u' ');
    std::printf("%-10d %12s %11s %12s %11s\n", count, qPrintable(tuned.value(0)), qPrintable(tuned.value(1)),
                qPrintable(untuned.value(0)), qPrintable(untuned.value(1)));
  }
  return 0;
}
