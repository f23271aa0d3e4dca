// The generated commands run in real shells (bash and dash as sh) against temporary trees whose
// names hold every character a shell could act on.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/log_command.h"
#include "commands/shell_commands.h"
#include "support/file_tree.h"

using namespace opsdesk;
using namespace Qt::Literals::StringLiterals;

namespace {

// TODAY and DATE_SUFFIX name the same day. The log tests show that a requested date equal to TODAY
// is read from the live log with sed, and an earlier date from a gzip archive with zcat.
const QDate TODAY(2026, 7, 13);
const QString DATE_SUFFIX = QStringLiteral("20260713");

// A blank, both quotes, "$", backticks, ";", "*", "~", Chinese and a character outside the BMP. An
// injected command would create a file named "canary" in the shell's working directory.
const QString NASTY =
    QStringLiteral(" it's \"q\" $(touch canary) `touch canary` ${IFS}; * ~ 门户 \U0001F600");

// exit_code stays -1 when the shell timed out or ended by a signal, so the callers' checks for 0
// fail in both cases.
struct ShellResult {
  int exit_code = -1;
  QByteArray out;
  QString err;
};

// Runs the script as "shell -c script" in work_dir and waits at most ten seconds. On a timeout the
// process is killed, err says "timed out", out stays empty and exit_code stays -1.
ShellResult run_shell(const QString& shell, const QString& script, const QString& work_dir,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setWorkingDirectory(work_dir);
  process.setProcessEnvironment(environment);
  process.start(shell, {u"-c"_s, script});
  ShellResult result;
  if (!process.waitForFinished(10000)) {
    process.kill();
    // The second wait lets the killed process finish before QProcess is destroyed on return.
    process.waitForFinished();
    result.err = u"timed out"_s;
    return result;
  }
  // A crashed shell reports -1 rather than exitCode(), because QProcess gives a meaningful exit
  // code only for a normal exit.
  result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Standard output stays raw bytes because quoting_round_trip splits it on NUL before decoding.
  // Standard error is decoded at once for use in failure messages.
  result.out = process.readAllStandardOutput();
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

using opsdesk::testing::move_entry;
using opsdesk::testing::Snapshot;
using opsdesk::testing::snapshot;
using opsdesk::testing::write_file;

// A step fails on any output to standard error as well as on a nonzero exit, and the failure
// message shows the commands. The canary check catches a substitution from NASTY that the shell
// ran. On a mismatch, every differing, extra and missing path is logged, because QCOMPARE on whole
// snapshots would not name them.
void run_and_compare(const QString& shell, const QString& commands, const QString& root,
                     const QString& work_dir, const Snapshot& expected) {
  const ShellResult result = run_shell(shell, commands, work_dir);
  QVERIFY2(result.exit_code == 0 && result.err.isEmpty(), qPrintable(commands + u'\n' + result.err));
  QVERIFY(!QFile::exists(work_dir + u"/canary"));
  const Snapshot actual = snapshot(root);
  if (actual != expected) {
    for (const QString& key : actual.keys()) {
      // The "<absent>" fallback makes a path found only in the actual tree count as unexpected.
      if (expected.value(key, "<absent>") != actual.value(key)) qWarning("unexpected: %s", qPrintable(key));
    }
    for (const QString& key : expected.keys()) {
      if (!actual.contains(key)) qWarning("missing: %s", qPrintable(key));
    }
  }
  QCOMPARE(actual, expected);
}

// Every test that uses these rows runs once under bash and once under sh.
void add_shell_rows() {
  QTest::addColumn<QString>("shell");
  QTest::newRow("bash") << "bash";
  QTest::newRow("sh") << "sh";
}

// Replaces the file with path + ".gz". "-n" keeps the name and time out of the header, and "--"
// stops a path starting with "-" from being read as an option. Returns gzip's standard error on a
// timeout or a nonzero exit, and an empty string otherwise.
QString gzip_in_place(const QString& path) {
  QProcess gzip;
  gzip.start(u"gzip"_s, {u"-n"_s, u"--"_s, path});
  if (!gzip.waitForFinished(10000) || gzip.exitCode() != 0)
    return QString::fromUtf8(gzip.readAllStandardError());
  return QString();
}

}  // namespace

class TestCommandsShell : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls each _data slot first and then runs its test once per row.
  void backup_then_migration_data() { add_shell_rows(); }
  void backup_then_migration();
  void option_like_paths_data() { add_shell_rows(); }
  void option_like_paths();
  void log_extraction_data() { add_shell_rows(); }
  void log_extraction();
  void quoting_round_trip_data();
  void quoting_round_trip();
};

// The backup renames the chosen jars in their deploy directories; the migration then moves the new
// jars from the download directory into them. Nothing else in the tree may change.
void TestCommandsShell::backup_then_migration() {
  QFETCH(QString, shell);
  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString root = temp.path();
  const QString work = root + u"/work";
  // NASTY in the directory names makes the commands carry every quoting hazard in the directories
  // as well as in jar_a.
  const QString deploy_a = root + u"/deploy/svc" + NASTY;
  // A plain directory, so that only the "*" of its jar forces quoting: a bare "*.jar" would expand
  // to the decoy as well.
  const QString deploy_b = root + u"/deploy/plain";
  const QString download = root + u"/download" + NASTY;
  const QString jar_a = u"kelvor-cloud-门户"_s + NASTY + u"-13.2.0.0.jar";
  const QString jar_b = u"*.jar"_s;

  QVERIFY(QDir().mkpath(work));
  write_file(deploy_a + u'/' + jar_a, "old a");
  write_file(deploy_a + u"/other.jar", "other");
  write_file(deploy_b + u'/' + jar_b, "old b");
  write_file(deploy_b + u"/decoy.jar", "decoy");
  write_file(download + u'/' + jar_a, "new a");
  write_file(download + u'/' + jar_b, "new b");
  write_file(download + u"/unselected.jar", "unselected");

  // One deploy directory with its final "/", one without.
  const QList<ServiceConfig> records = {{u"a"_s, jar_a, deploy_a + u'/'}, {u"b"_s, jar_b, deploy_b}};
  // Snapshot keys are paths relative to root, so every expected move is written that way.
  const auto rel = [&](const QString& path) { return QDir(root).relativeFilePath(path); };

  // expected starts as the tree before any command and takes each step's effect in turn. The
  // migration's expectation builds on the backup's, so the two runs must stay in this order.
  Snapshot expected = snapshot(root);
  move_entry(expected, rel(deploy_a + u'/' + jar_a), rel(deploy_a + u'/' + jar_a + DATE_SUFFIX));
  move_entry(expected, rel(deploy_b + u'/' + jar_b), rel(deploy_b + u'/' + jar_b + DATE_SUFFIX));
  // work is a separate empty directory, and run_and_compare looks there for a canary made by
  // injection.
  run_and_compare(shell, build_backup_commands(records, DATE_SUFFIX), root, work, expected);

  move_entry(expected, rel(download + u'/' + jar_a), rel(deploy_a + u'/' + jar_a));
  move_entry(expected, rel(download + u'/' + jar_b), rel(deploy_b + u'/' + jar_b));
  // Only the selected jars move. unselected.jar, other.jar and decoy.jar must stay where they are.
  run_and_compare(shell, build_migration_commands(records, download), root, work, expected);
}

// Relative paths that begin with "-" reach mv, sed and zcat as files, not as options.
void TestCommandsShell::option_like_paths() {
  QFETCH(QString, shell);
  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString root = temp.path();
  // Every file and directory here is named like an option: "-n", "-d", "--src" and "--dest".
  write_file(root + u"/-n.jar", "n");
  write_file(root + u"/-d/--x.jar", "x");
  write_file(root + u"/--src/-n.jar", "new n");
  write_file(root + u"/--src/--x.jar", "new x");
  QVERIFY(QDir(root).mkdir(u"--dest"_s));
  write_file(root + u"/-n/log/app.log", "a\n14:00:00 in\n14:30:00 in\nout\n");

  Snapshot expected = snapshot(root);
  move_entry(expected, u"-n.jar"_s, u"-n.jar" + DATE_SUFFIX);
  move_entry(expected, u"-d/--x.jar"_s, u"-d/--x.jar" + DATE_SUFFIX);
  // The commands run with root as the working directory, so these paths are relative. The empty
  // deploy directory of "n" puts its jar in the working directory itself.
  run_and_compare(
      shell,
      build_backup_commands({{u"n"_s, u"-n.jar"_s, u""_s}, {u"x"_s, u"--x.jar"_s, u"-d"_s}}, DATE_SUFFIX),
      root, root, expected);

  move_entry(expected, u"--src/-n.jar"_s, u"--dest/-n.jar"_s);
  move_entry(expected, u"--src/--x.jar"_s, u"-d/--x.jar"_s);
  run_and_compare(shell,
                  build_migration_commands(
                      {{u"n"_s, u"-n.jar"_s, u"--dest"_s}, {u"x"_s, u"--x.jar"_s, u"-d/"_s}}, u"--src"_s),
                  root, root, expected);

  // The expected extract keeps the lines from the one at 14:00:00 through the one at 14:30:00, so
  // both ends of the window are included. The lines "a" and "out" fall outside it.
  expected.insert(u"-n/n0713-1.log"_s, "14:00:00 in\n14:30:00 in\n");
  run_and_compare(shell,
                  build_log_extract_command(u"-n"_s, {u"2026-07-13"_s, u"14:00:00"_s, u"14:30:00"_s}, TODAY),
                  root, root, expected);
}

// Today's live log and an earlier day's gzip archive, each cut to the window 14:00:00 - 14:30:00.
void TestCommandsShell::log_extraction() {
  QFETCH(QString, shell);
  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString root = temp.path();
  const QString work = root + u"/work";
  const QString dir = root + u"/mdm-svc" + NASTY;
  QVERIFY(QDir().mkpath(work));

  // live_before ends one second before the window and live_after starts one second after it. The
  // last line of live_after has "14:29:59" later in the line, and the expected extract shows that
  // it is not taken.
  const QByteArray live_before = "2026-07-13 13:59:59.120 INFO 启动\n";
  const QByteArray live_window =
      "2026-07-13 14:00:00.001 INFO 窗口开始 $(touch canary)\n"
      "2026-07-13 14:15:00.000 WARN 中间 'x' \"y\" `touch canary`\n"
      "2026-07-13 14:30:00.999 INFO 窗口结束\n";
  const QByteArray live_after = "2026-07-13 14:30:01.000 INFO 之后\n2026-07-13 15:00:00.000 INFO 14:29:59\n";
  write_file(dir + u"/log/app.log", live_before + live_window + live_after);

  const QByteArray archive_before = "2026-07-12 00:00:01.000 INFO 前一天\n2026-07-12 13:00:00.000 INFO 早\n";
  const QByteArray archive_window =
      "2026-07-12 14:00:00.500 INFO 开始 \U0001F600\n"
      "2026-07-12 14:10:00.000 ERROR 失败\n"
      "2026-07-12 14:30:00.000 INFO 结束\n";
  const QByteArray archive_after = "2026-07-12 18:00:00.000 INFO 晚\n";
  const QString archive = dir + u"/log/2026-07/2026-07-12-app.log-1.log";
  write_file(archive, archive_before + archive_window + archive_after);
  // After gzip only the ".gz" file remains, and the snapshot taken below records that tree.
  const QString gzip_error = gzip_in_place(archive);
  QVERIFY2(gzip_error.isEmpty(), qPrintable(gzip_error));
  QVERIFY(QFile::exists(archive + u".gz"));

  const QString prefix = log_output_prefix(dir);
  // None of the shell characters in the NASTY directory name survive into the prefix of the output
  // file names.
  QCOMPARE(prefix, u"svcitsqtouchcanarytouchcanaryIFS"_s);
  const QString rel_dir = QDir(root).relativeFilePath(dir);
  Snapshot expected = snapshot(root);

  // Today's command gets dir with a final "/" and the archive command gets it without. Both must
  // name outputs in the same directory.
  const QString today_command =
      build_log_extract_command(dir + u'/', {u"2026-07-13"_s, u"14:00:00"_s, u"14:30:00"_s}, TODAY);
  QVERIFY(today_command.startsWith(u"sed -n "));
  expected.insert(rel_dir + u'/' + prefix + u"0713-1.log", live_window);
  run_and_compare(shell, today_command, root, work, expected);

  const QString archive_command =
      build_log_extract_command(dir, {u"2026-07-12"_s, u"14:00:00"_s, u"14:30:00"_s}, TODAY);
  QVERIFY(archive_command.startsWith(u"zcat "));
  expected.insert(rel_dir + u'/' + prefix + u"0712-1.log", archive_window);
  run_and_compare(shell, archive_command, root, work, expected);

  // Running it again overwrites the extract rather than appending to it.
  run_and_compare(shell, archive_command, root, work, expected);
}

// clang-format off
void TestCommandsShell::quoting_round_trip_data() {
  QTest::addColumn<QString>("shell");
  QTest::addColumn<bool>("c_locale");
  QTest::newRow("bash") << "bash" << false;
  QTest::newRow("sh") << "sh" << false;
  // Running bash under LC_ALL=C checks that the quoting still works when the shell does not read
  // its input as UTF-8.
  QTest::newRow("bash, C locale") << "bash" << true;
}
// clang-format on

// printf %s of the quoted word gives back the original text, for many generated texts.
void TestCommandsShell::quoting_round_trip() {
  QFETCH(QString, shell);
  QFETCH(bool, c_locale);

  // Characters that may stay bare, and characters of every other kind (no NUL, no lone surrogate).
  const QList<char32_t> bare = {U'a', U'Z', U'0',          U'9',          U'/',         U'.', U'_',
                                U'-', U':', U'门',         U'户',         U'²',         U'Ⅻ', U'٣',
                                U'ß', U'ǅ', U'\U00020000', U'\U0001D7D0', U'\U0001D400'};
  // The single quote is listed twice, so random picks from this pool take it twice as often as any
  // other character.
  QList<char32_t> other = {U'\t',         U'\n',         U'\r',     U'\x01',   U'\x1b',   U'\x7f',
                           U'\u00a0',     U'\u3000',     U'\u0301', U'\u200b', U'\ufeff', U'\uffff',
                           U'\U0001F600', U'\U0010FFFF', U'\'',     U'\''};
  // All printable ASCII is added too, including characters that are also in bare, so "other" means
  // every kind of character, not only unsafe ones.
  for (char32_t c = 0x20; c < 0x7f; ++c) other.append(c);

  // The fixed seed makes the same texts on every run, so a failure can be repeated.
  QRandomGenerator random(20260713);
  // These fixed cases cover the empty text, option-like words, tilde expansion, a backslash,
  // "$'...'" quoting, a printf format, a trailing newline and a variable.
  QStringList texts = {u""_s,      u"'"_s,   u"''"_s, u"-n"_s,   u"--"_s, u"-e"_s,  u"~"_s,
                       u"~root"_s, u"a b"_s, u"\\"_s, u"$'x'"_s, u"%s"_s, u"a\n"_s, u"$HOME"_s};
  // Each other character alone and between bare ones, so that one wrongly left bare shows.
  for (const char32_t c : other) {
    const QString text = QString::fromUcs4(&c, 1);
    texts << text << u'a' + text + u'b' << u'-' + text + u"\U00020000";
  }
  int bare_count = 0;
  // Random texts fill the list to 1000. About a third use only bare characters, because bounded(3)
  // is 0 for one value in three. Lengths run from 1 to 15, since the upper bound of bounded is
  // exclusive.
  while (texts.size() < 1000) {
    const bool only_bare = random.bounded(3) == 0;
    const int length = random.bounded(1, 16);
    QList<char32_t> code_points;
    for (int i = 0; i < length; ++i) {
      const bool pick_bare = only_bare || random.bounded(2) == 0;
      const QList<char32_t>& pool = pick_bare ? bare : other;
      code_points.append(pool.at(random.bounded(int(pool.size()))));
    }
    texts.append(QString::fromUcs4(code_points.constData(), code_points.size()));
  }

  QString script;
  for (const QString& text : texts) {
    const QString word = shell_quote(text);
    // Counts the texts that shell_quote leaves unchanged. The check below needs more than 100 of
    // them, so the unquoted form is exercised as well as the quoted one.
    if (word == text) ++bare_count;
    // The word is printf's argument, not its format, so "%" and backslashes in it print as they
    // are. The NUL byte after each word separates the outputs, and no text contains NUL.
    script += u"printf %s " + word + u"; printf '\\000'\n";
  }
  QVERIFY2(bare_count > 100, "too few texts exercise the bare form");

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (c_locale) environment.insert(u"LC_ALL"_s, u"C"_s);
  QTemporaryDir work;
  QVERIFY(work.isValid());
  const ShellResult result = run_shell(shell, script, work.path(), environment);
  QCOMPARE(result.err, QString());
  QCOMPARE(result.exit_code, 0);
  // The working directory must stay empty: no text made the shell create a file.
  QVERIFY(QDir(work.path()).isEmpty());

  const QList<QByteArray> outputs = result.out.split('\0');
  // n texts, each followed by a NUL, split into n + 1 pieces, and the last piece is empty.
  QCOMPARE(outputs.size(), texts.size() + 1);
  for (qsizetype i = 0; i < texts.size(); ++i) {
    QCOMPARE(QString::fromUtf8(outputs.at(i)), texts.at(i));
  }
}

// Only processes and files are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCommandsShell)
#include "test_commands_shell.moc"
