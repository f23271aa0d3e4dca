// The generated commands pasted into an interactive bash on a pseudo-terminal, the way an engineer
// pastes them: readline interprets control characters in the pasted text as editing keys, so a
// value with one in it could run something other than the command shown. The builders refuse such
// values; these tests show the danger is real and that accepted commands do what they say.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <vector>

#include "commands/log_command.h"
#include "commands/shell_commands.h"
#include "support/file_tree.h"

using namespace opsdesk;
using namespace Qt::Literals::StringLiterals;

namespace {

const QDate TODAY(2026, 7, 13);
const QString DATE_SUFFIX = QStringLiteral("20260713");

// Distinct from anything pasted or printed, so the prompts can be counted in the output.
const QByteArray PROMPT = "<@ready@> ";
const QByteArray CONTINUATION = "<@more@> ";

// The most one pasted session may take, start to exit.
constexpr int DEADLINE_MS = 5000;

// Hostile but allowed: a blank, both quotes, command substitutions, ";", "*", "~", history
// expansion, Chinese and a character outside the BMP. An injected command would create "CANARY" in
// the shell's working directory.
const QString NASTY =
    QStringLiteral(" it's \"q\" $(touch CANARY) `touch CANARY` ${IFS}; * ~ !! 门户 \U0001F600");

// The transcript with control bytes spelled out, for failure messages.
QByteArray readable(const QByteArray& bytes) {
  QByteArray text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n' || (u >= 0x20 && u != 0x7f))
      text += c;
    else
      text += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
  }
  return text;
}

struct Session {
  QByteArray transcript;  // everything bash wrote to the terminal
  QString failure;        // empty when bash started, took the paste and exited in time
  int exit_code = -1;
};

// Starts `bash --norc --noprofile -i` on a pseudo-terminal in `work_dir`, sets bracketed paste on
// or off, pastes `text` as a terminal would (wrapped in ESC[200~ ... ESC[201~ when bracketed paste
// is on), presses Return once the paste has been echoed, and types "exit" once the commands are
// done. `home` holds the shell's HOME and an empty inputrc, so nothing of the machine's user
// configuration takes part and nothing is written outside the test's directory.
Session paste_into_bash(const QString& work_dir, const QString& home, const QByteArray& text,
                        bool bracketed) {
  Session session;
  const QString bash = QStandardPaths::findExecutable(u"bash"_s);
  if (bash.isEmpty()) {
    session.failure = u"bash not found"_s;
    return session;
  }
  const QString inputrc = home + u"/inputrc";
  {
    QFile file(inputrc);
    if (!file.open(QIODevice::WriteOnly)) {
      session.failure = u"cannot write "_s + inputrc;
      return session;
    }
  }

  // Everything the child needs is prepared before the fork.
  const QByteArray program = QFile::encodeName(bash);
  const QByteArray directory = QFile::encodeName(work_dir);
  QByteArrayList arguments = {program, "--norc", "--noprofile", "-i"};
  QByteArrayList environment = {
      "PATH=" + qgetenv("PATH"),
      "HOME=" + QFile::encodeName(home),
      "INPUTRC=" + QFile::encodeName(inputrc),
      "HISTFILE=",
      "TERM=xterm",
      "LC_ALL=C.UTF-8",
      "PS1=" + PROMPT,
      "PS2=" + CONTINUATION,
  };
  std::vector<char*> argv;
  for (QByteArray& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (QByteArray& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    session.failure = u"forkpty failed"_s;
    return session;
  }
  if (pid == 0) {
    if (chdir(directory.constData()) == 0) execve(program.constData(), argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  QDeadlineTimer deadline(DEADLINE_MS);
  QElapsedTimer since_output;
  since_output.start();
  QByteArray pending;
  bool closed = false;

  // Writes the pending input and reads the output until `done` holds (with nothing left to
  // write), the terminal closes or the deadline passes.
  const auto pump = [&](const std::function<bool()>& done) {
    for (;;) {
      if (pending.isEmpty() && done()) return true;
      if (closed || deadline.hasExpired()) return false;
      pollfd fd{master, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0};
      if (poll(&fd, 1, 10) < 0 && errno != EINTR) return false;
      if (fd.revents & POLLIN) {
        char buffer[4096];
        for (;;) {
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n > 0) {
            session.transcript.append(buffer, n);
            since_output.restart();
          } else {
            if (n == 0 || errno != EAGAIN) closed = true;
            break;
          }
        }
      } else if (fd.revents & (POLLHUP | POLLERR)) {
        closed = true;
      }
      if ((fd.revents & POLLOUT) && !pending.isEmpty()) {
        const ssize_t n = write(master, pending.constData(), size_t(pending.size()));
        if (n > 0) pending.remove(0, n);
      }
    }
  };
  const auto prompts = [&](qsizetype from = 0) { return session.transcript.mid(from).count(PROMPT); };
  const auto quiet = [&](int ms) { return since_output.elapsed() >= ms; };

  const auto step = [&]() -> QString {
    if (!pump([&] { return prompts() >= 1; })) return u"no first prompt"_s;
    const qsizetype before_bind = session.transcript.size();
    pending =
        bracketed ? "bind 'set enable-bracketed-paste on'\r" : "bind 'set enable-bracketed-paste off'\r";
    if (!pump([&] { return prompts() >= 2; })) return u"no prompt after bind"_s;
    // Readline announces bracketed paste to the terminal each time it starts reading a line.
    if (session.transcript.mid(before_bind).contains("\x1b[?2004h") != bracketed)
      return u"bracketed paste not set as asked"_s;

    pending = bracketed ? "\x1b[200~" + text + "\x1b[201~" : text;
    if (!pump([&] { return quiet(50); })) return u"paste not taken"_s;
    const qsizetype before_return = session.transcript.size();
    pending = "\r";
    if (!pump([&] { return quiet(100) && prompts(before_return) >= 1; }))
      return u"no prompt after the paste"_s;
    pending = "exit\r";
    if (!pump([&] { return closed; })) return u"bash did not exit"_s;
    return QString();
  };
  session.failure = step();

  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired()) QThread::msleep(5);
  if (reaped != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (session.failure.isEmpty()) session.failure = u"bash did not exit"_s;
  } else if (WIFEXITED(status)) {
    session.exit_code = WEXITSTATUS(status);
  }
  close(master);
  return session;
}

#define VERIFY_SESSION(session)         \
  QVERIFY2((session).failure.isEmpty(), \
           qPrintable((session).failure + u"\n"_s + QString::fromUtf8(readable((session).transcript))))

using opsdesk::testing::move_entry;
using opsdesk::testing::Snapshot;
using opsdesk::testing::snapshot;
using opsdesk::testing::write_file;

void compare_snapshots(const Snapshot& actual, const Snapshot& expected) {
  if (actual != expected) {
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
      if (expected.value(it.key(), "<absent>") != it.value())
        qWarning("unexpected: %s", qPrintable(it.key()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      if (!actual.contains(it.key())) qWarning("missing: %s", qPrintable(it.key()));
  }
  QCOMPARE(actual, expected);
}

// A deploy directory that turns a pasted command into another one. "{tmp}" stands for the test's
// directory; the payload creates "{tmp}/CANARY". Bracketed paste inserts the pasted text as it is,
// so only a payload that ends the paste early gets through it.
struct Payload {
  const char* name;
  QString deploy_dir;
  bool runs_bracketed;  // bash on a terminal runs the payload when the paste is bracketed
  bool runs_plain;      // ... and when it is not
};

QList<Payload> payloads() {
  return {
      // Ends the bracketed paste early, then Ctrl-U discards what was typed so far.
      {"end of paste + Ctrl-U", u"{tmp}/portal/\x1b[201~\x15touch {tmp}/CANARY #"_s, true, true},
      // Ctrl-A to the start of the line, Ctrl-K kills it.
      {"Ctrl-A + Ctrl-K", u"{tmp}/portal/\x01\x0btouch {tmp}/CANARY #"_s, false, true},
      // Enough DELs to erase everything typed before them, the opening quote included.
      {"DEL run", u"{tmp}/portal/"_s + QString(300, QChar(0x7f)) + u"touch {tmp}/CANARY #"_s, false, true},
      // Inside single quotes a line feed only continues the quoted word: the command it makes is not
      // the one shown, but nothing else runs.
      {"line feed", u"{tmp}/portal\ntouch {tmp}/CANARY\n"_s, false, false},
  };
}

}  // namespace

class TestCommandsPaste : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void builders_refuse_data();
  void builders_refuse();
  void unchecked_paste_runs_payload_data();
  void unchecked_paste_runs_payload();
  void accepted_commands_data();
  void accepted_commands();
};

void TestCommandsPaste::builders_refuse_data() {
  QTest::addColumn<QString>("value");
  for (const Payload& payload : payloads()) QTest::newRow(payload.name) << payload.deploy_dir;
}

// No command is built from a hostile value, wherever it is given, so none reaches the terminal.
void TestCommandsPaste::builders_refuse() {
  QFETCH(QString, value);
  const QList<ServiceConfig> in_directory = {{u"portal"_s, u"a.jar"_s, value}};
  const QList<ServiceConfig> in_jar = {{u"portal"_s, u"a"_s + value + u".jar"_s, u"/srv/portal"_s}};
  const QList<ServiceConfig> plain = {{u"portal"_s, u"a.jar"_s, u"/srv/portal"_s}};
  const LogQuery query{u"2026-07-13"_s, u"14:00:00"_s, u"14:30:00"_s};

  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_backup_commands(in_directory, DATE_SUFFIX));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_backup_commands(in_jar, DATE_SUFFIX));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_backup_commands(plain, DATE_SUFFIX + value));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_migration_commands(in_directory, u"/srv/new"_s));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_migration_commands(in_jar, u"/srv/new"_s));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_migration_commands(plain, value));
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError, build_log_extract_command(value, query, TODAY));
  QVERIFY_THROWS_EXCEPTION(
      CommandArgumentError,
      build_log_extract_command(value, {u"2026-07-12"_s, query.start_time, query.end_time}, TODAY));
  // The same records without the hostile value go through.
  QVERIFY(!build_backup_commands(plain, DATE_SUFFIX).isEmpty());
}

void TestCommandsPaste::unchecked_paste_runs_payload_data() {
  QTest::addColumn<QString>("deploy_dir");
  QTest::addColumn<bool>("bracketed");
  for (const Payload& payload : payloads()) {
    if (payload.runs_bracketed)
      QTest::addRow("%s, bracketed paste", payload.name) << payload.deploy_dir << true;
    if (payload.runs_plain) QTest::addRow("%s, plain paste", payload.name) << payload.deploy_dir << false;
  }
}

// The backup line an unchecked builder would have produced for the hostile directory, every path
// quoted, pasted into bash: the payload runs. This is what the refusal above prevents, and it shows
// the terminal harness reproduces the attack.
void TestCommandsPaste::unchecked_paste_runs_payload() {
  QFETCH(QString, deploy_dir);
  QFETCH(bool, bracketed);
  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString home = temp.path() + u"/home";
  const QString work = temp.path() + u"/work";
  QVERIFY(QDir().mkpath(home));
  QVERIFY(QDir().mkpath(work));
  const QString canary = temp.path() + u"/CANARY";
  deploy_dir.replace(u"{tmp}"_s, temp.path());

  const QString jar = join_remote_path(deploy_dir, u"a.jar"_s);
  const QString line = u"mv "_s + shell_quote(jar) + u' ' + shell_quote(jar + DATE_SUFFIX);
  QVERIFY_THROWS_EXCEPTION(CommandArgumentError,
                           build_backup_commands({{u"portal"_s, u"a.jar"_s, deploy_dir}}, DATE_SUFFIX));

  const Session session = paste_into_bash(work, home, line.toUtf8(), bracketed);
  VERIFY_SESSION(session);
  QVERIFY2(QFile::exists(canary), readable(session.transcript).constData());
}

void TestCommandsPaste::accepted_commands_data() {
  QTest::addColumn<bool>("bracketed");
  QTest::newRow("bracketed paste") << true;
  QTest::newRow("plain paste") << false;
}

// Backup, migration and log extraction over names with every character a shell could act on,
// absolute and relative paths, the relative ones beginning with "-". Each pasted command does
// exactly what it says, nothing else in the tree changes and no canary appears.
void TestCommandsPaste::accepted_commands() {
  QFETCH(bool, bracketed);
  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString home = temp.path() + u"/home";
  const QString root = temp.path() + u"/tree";  // also the shell's working directory
  QVERIFY(QDir().mkpath(home));
  QVERIFY(QDir().mkpath(root));
  const auto rel = [&](const QString& path) { return QDir(root).relativeFilePath(path); };

  const QString deploy_a = root + u"/deploy/svc" + NASTY;
  // Only the "*" of this jar forces quoting; a bare "*.jar" would take the decoy as well.
  const QString deploy_b = root + u"/deploy/plain";
  const QString deploy_n = u"-d"_s;             // relative
  const QString download = u"--src"_s + NASTY;  // relative
  const QString jar_a = u"kelvor-cloud-门户"_s + NASTY + u"-13.2.0.0.jar";
  const QString jar_b = u"*.jar"_s;
  const QString jar_n = u"-n.jar"_s;

  write_file(deploy_a + u'/' + jar_a, "old a");
  write_file(deploy_a + u"/other.jar", "other");
  write_file(deploy_b + u'/' + jar_b, "old b");
  write_file(deploy_b + u"/decoy.jar", "decoy");
  write_file(root + u'/' + deploy_n + u'/' + jar_n, "old n");
  write_file(root + u'/' + download + u'/' + jar_a, "new a");
  write_file(root + u'/' + download + u'/' + jar_b, "new b");
  write_file(root + u'/' + download + u'/' + jar_n, "new n");
  write_file(root + u'/' + download + u"/unselected.jar", "unselected");

  const QString log_dir = u"-mdm-svc"_s + NASTY;  // relative
  const QByteArray live_window =
      "2026-07-13 14:00:00.001 INFO 窗口开始 $(touch CANARY)\n"
      "2026-07-13 14:15:00.000 WARN 中间 'x' \"y\" `touch CANARY`\n"
      "2026-07-13 14:30:00.999 INFO 窗口结束\n";
  write_file(root + u'/' + log_dir + u"/log/app.log",
             "2026-07-13 13:59:59.120 INFO 启动\n" + live_window + "2026-07-13 14:30:01.000 INFO 之后\n");
  const QByteArray archive_window =
      "2026-07-12 14:00:00.500 INFO 开始 \U0001F600\n"
      "2026-07-12 14:30:00.000 INFO 结束\n";
  const QString archive = root + u'/' + log_dir + u"/log/2026-07/2026-07-12-app.log-1.log";
  write_file(archive,
             "2026-07-12 13:00:00.000 INFO 早\n" + archive_window + "2026-07-12 18:00:00.000 INFO 晚\n");
  QProcess gzip;
  gzip.start(u"gzip"_s, {u"-n"_s, u"--"_s, archive});
  QVERIFY(gzip.waitForFinished(5000) && gzip.exitCode() == 0);

  // One deploy directory with its final "/", one without, one relative.
  const QList<ServiceConfig> records = {
      {u"a"_s, jar_a, deploy_a + u'/'}, {u"b"_s, jar_b, deploy_b}, {u"n"_s, jar_n, deploy_n}};

  const auto paste = [&](const QString& commands, Snapshot& expected) {
    const Session session = paste_into_bash(root, home, commands.toUtf8(), bracketed);
    VERIFY_SESSION(session);
    QCOMPARE(session.exit_code, 0);
    QVERIFY2(!QFile::exists(root + u"/CANARY"), readable(session.transcript).constData());
    compare_snapshots(snapshot(root), expected);
  };

  Snapshot expected = snapshot(root);
  move_entry(expected, rel(deploy_a + u'/' + jar_a), rel(deploy_a + u'/' + jar_a + DATE_SUFFIX));
  move_entry(expected, rel(deploy_b + u'/' + jar_b), rel(deploy_b + u'/' + jar_b + DATE_SUFFIX));
  move_entry(expected, deploy_n + u'/' + jar_n, deploy_n + u'/' + jar_n + DATE_SUFFIX);
  paste(build_backup_commands(records, DATE_SUFFIX), expected);
  if (QTest::currentTestFailed()) return;

  move_entry(expected, download + u'/' + jar_a, rel(deploy_a + u'/' + jar_a));
  move_entry(expected, download + u'/' + jar_b, rel(deploy_b + u'/' + jar_b));
  move_entry(expected, download + u'/' + jar_n, deploy_n + u'/' + jar_n);
  paste(build_migration_commands(records, download), expected);
  if (QTest::currentTestFailed()) return;

  // Today's live log and an earlier day's archive, pasted as one two-line text.
  const QString prefix = log_output_prefix(log_dir);
  expected.insert(log_dir + u'/' + prefix + u"0713-1.log", live_window);
  expected.insert(log_dir + u'/' + prefix + u"0712-1.log", archive_window);
  paste(build_log_extract_command(log_dir, {u"2026-07-13"_s, u"14:00:00"_s, u"14:30:00"_s}, TODAY) + u'\n' +
            build_log_extract_command(log_dir + u'/', {u"2026-07-12"_s, u"14:00:00"_s, u"14:30:00"_s}, TODAY),
        expected);
}

QTEST_GUILESS_MAIN(TestCommandsPaste)
#include "test_commands_paste.moc"
