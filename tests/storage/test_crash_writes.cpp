// Writers killed at random points. A child process rewrites the three data files over and over
// and is killed with SIGKILL after a random time; then every file must hold either the content
// it had before the interrupted write or the content of that write, exactly, and the next write
// of each file must leave no temporary file behind.
//
// OPSDESK_CRASH_KILLS sets the number of kills (50 by default), OPSDESK_CRASH_SEED the random
// seed (printed on every run, so that a failing run can be repeated). For long runs raise
// QTEST_FUNCTION_TIMEOUT (milliseconds) as well. The figures of each run are printed at the end.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <atomic>
#include <boost/json.hpp>
#include <new>

#include "common/json_text.h"
#include "storage/json_file.h"
#include "support/test_files.h"

using namespace opsdesk;
using opsdesk::testing::read_bytes;
namespace json = boost::json;

namespace {

constexpr std::array<const char*, 3> kFiles = {"projects.json", "vpn_credentials.json", "ai_config.json"};
constexpr int kProjects = 0;

// What the child last began and last finished writing, per file: generations, 0 for none. It
// lives in memory shared with the parent, which reads it once the child is dead.
struct Progress {
  std::atomic<quint32> started[kFiles.size()];
  std::atomic<quint32> done[kFiles.size()];
};

// The content of one generation of a file: between 1 and 200 KiB, so that a kill finds writes of
// every size in every phase.
json::value content(std::size_t file, quint32 generation) {
  json::object object;
  object["file"] = kFiles[file];
  object["generation"] = generation;
  const std::size_t size = 1024 + (generation * 7919u + file * 104729u) % (199 * 1024);
  object["padding"] = std::string(size, char('a' + generation % 26));
  return object;
}

QByteArray written_form(std::size_t file, quint32 generation) {
  return QByteArray::fromStdString(json_written_form(content(file, generation)) + '\n');
}

[[noreturn]] void write_until_killed(const QStringList& paths, quint32 generation, Progress& progress) {
  // Each round starts with another file, so that every file is often the one being written.
  for (;; ++generation) {
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      const std::size_t file = (i + generation) % kFiles.size();
      progress.started[file].store(generation);
      try {
        _write_json(paths[qsizetype(file)], content(file, generation));
      } catch (...) {
        ::_exit(3);
      }
      progress.done[file].store(generation);
    }
  }
}

mode_t mode_of(const QString& path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

}  // namespace

class CrashWritesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void killed_writers_leave_old_or_new_files_and_no_stale_temporary_files() {
    const int kills = qEnvironmentVariableIsSet("OPSDESK_CRASH_KILLS")
                          ? qEnvironmentVariableIntValue("OPSDESK_CRASH_KILLS")
                          : 50;
    const quint32 seed = qEnvironmentVariableIsSet("OPSDESK_CRASH_SEED")
                             ? quint32(qEnvironmentVariableIntValue("OPSDESK_CRASH_SEED"))
                             : QRandomGenerator::system()->generate();
    qInfo("kills: %d, seed: %u", kills, seed);
    QRandomGenerator random(seed);
    const mode_t saved_umask = ::umask(022);

    // "projects.json" is a link into a synced folder, as some users keep it; the credentials
    // file was made private by its user, the AI settings readable by the group only. A
    // temporary file is created 0600 and gets its file's mode just before the rename.
    const QTemporaryDir dir;
    const QString synced = dir.filePath(QStringLiteral("synced"));
    QVERIFY(QDir().mkpath(synced));
    QVERIFY(::symlink("synced/projects.json",
                      QFile::encodeName(dir.filePath(QStringLiteral("projects.json")))) == 0);
    QStringList paths;
    for (const char* name : kFiles) paths << dir.filePath(QString::fromLatin1(name));
    std::array<quint32, kFiles.size()> generation_in_file{};
    quint32 next_generation = 1;
    // The kill comes within about two rounds of the child's writes: a round takes as long as the
    // parent's own writes of the three files, which depends mostly on the disk's fsync.
    QElapsedTimer round;
    round.start();
    for (std::size_t file = 0; file < kFiles.size(); ++file)
      _write_json(paths[qsizetype(file)], content(file, 1));
    qint64 round_microseconds = round.nsecsElapsed() / 1000;
    generation_in_file.fill(1);
    const std::array<mode_t, kFiles.size()> final_modes = {0644, 0600, 0640};
    for (std::size_t file = 0; file < kFiles.size(); ++file)
      QVERIFY(::chmod(QFile::encodeName(paths[qsizetype(file)]).constData(), final_modes[file]) == 0);

    void* const shared =
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    QVERIFY(shared != MAP_FAILED);
    auto* const progress = new (shared) Progress{};

    int in_flight_old = 0, in_flight_new = 0, finished = 0, untouched = 0;
    int kills_leaving_temporary_files = 0, temporary_files_before = 0, temporary_files_after = 0;
    QElapsedTimer timer;
    timer.start();
    for (int kill = 1; kill <= kills; ++kill) {
      const QByteArray where =
          QByteArray("kill ") + QByteArray::number(kill) + ", seed " + QByteArray::number(seed);
      const auto at = [&where](const QByteArray& what) { return QByteArray(where + ": " + what); };
      for (std::size_t file = 0; file < kFiles.size(); ++file) {
        progress->started[file].store(0);
        progress->done[file].store(0);
      }
      ++next_generation;
      const pid_t child = ::fork();
      QVERIFY(child >= 0);
      if (child == 0) write_until_killed(paths, next_generation, *progress);
      ::usleep(useconds_t(random.bounded(quint32(2 * round_microseconds + 1000))));
      ::kill(child, SIGKILL);
      int status = 0;
      QVERIFY(::waitpid(child, &status, 0) == child);
      QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
               at("the child's write failed").constData());

      // Every file is exactly the content before the interrupted write, or that of the write.
      for (std::size_t file = 0; file < kFiles.size(); ++file) {
        const QByteArray name = at(kFiles[file]);
        json::value value;
        try {
          value = _load_json(paths[qsizetype(file)], nullptr);
        } catch (const JsonFileError& error) {
          QFAIL(QByteArray(name + ": " + error.detail().toUtf8()).constData());
        }
        QVERIFY2(value.is_object() && value.as_object().contains("generation"), name.constData());
        const auto found = quint32(value.at("generation").to_number<std::uint64_t>());
        QVERIFY2(read_bytes(paths[qsizetype(file)]) == written_form(file, found),
                 QByteArray(name + ": mixed content").constData());
        const quint32 started = progress->started[file].load(), done = progress->done[file].load();
        const quint32 before = done != 0 ? done : generation_in_file[file];
        if (started == 0) {
          QVERIFY2(found == generation_in_file[file], name.constData());
          ++untouched;
        } else if (started == done) {
          QVERIFY2(found == done, name.constData());
          ++finished;
        } else {
          QVERIFY2(found == before || found == started, name.constData());
          ++(found == started ? in_flight_new : in_flight_old);
        }
        next_generation = std::max(next_generation, std::max(started, found));
      }

      // What the killed writer left: its temporary files, still private.
      QStringList left;
      for (const QString& directory : {dir.path(), synced}) {
        for (const QString& name : QDir(directory).entryList(
                 {QStringLiteral(".*.tmp")}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
          left << name;
          std::size_t file = 0;
          while (!name.startsWith(u'.' + QString::fromLatin1(kFiles[file]) + u'.')) ++file;
          const mode_t mode = mode_of(directory + u'/' + name);
          QVERIFY2(mode == 0600 || mode == final_modes[file], at(name.toUtf8()).constData());
        }
      }
      temporary_files_before += int(left.size());
      if (!left.isEmpty()) ++kills_leaving_temporary_files;

      // The next write of each file removes them.
      ++next_generation;
      round.restart();
      for (std::size_t file = 0; file < kFiles.size(); ++file) {
        _write_json(paths[qsizetype(file)], content(file, next_generation));
        generation_in_file[file] = next_generation;
      }
      round_microseconds = (7 * round_microseconds + round.nsecsElapsed() / 1000) / 8;
      const int after = int(temporary_files_in(dir.path()).size() + temporary_files_in(synced).size());
      temporary_files_after += after;
      QVERIFY2(after == 0, at("temporary files after the next write").constData());
      QVERIFY2(QFileInfo(paths[kProjects]).isSymLink(), where.constData());
      for (std::size_t file = 0; file < kFiles.size(); ++file)
        QCOMPARE(mode_of(paths[qsizetype(file)]), final_modes[file]);
    }
    const qint64 elapsed = timer.elapsed();
    ::munmap(shared, sizeof(Progress));
    ::umask(saved_umask);

    qInfo(
        "%d kills in %.1f s; files checked: %d (writing at the kill: %d old, %d new; finished: %d; "
        "untouched: %d)",
        kills, double(elapsed) / 1000, kills * int(kFiles.size()), in_flight_old, in_flight_new, finished,
        untouched);
    qInfo("temporary files after a kill: %d in %d of %d kills; after the next write: %d",
          temporary_files_before, kills_leaving_temporary_files, kills, temporary_files_after);
  }

 private:
  static QStringList temporary_files_in(const QString& directory) {
    return QDir(directory).entryList({QStringLiteral(".*.tmp")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System);
  }
};

QTEST_GUILESS_MAIN(CrashWritesTest)
#include "test_crash_writes.moc"
