/*
 * Qt Test suite for the command builders: MDM version normalisation and the default service
 * tables, remote path joining and shell quoting, backup and migration mv scripts, log extraction
 * sed/zcat commands and their validation messages, checks for control and look-alike characters,
 * and merging found services into a config list. Each data-driven check pairs a _data slot, which
 * declares columns and adds rows, with a slot of the same name that QFETCHes one row and compares
 * one builder's result; QTest runs the pair once per row. Builders that reject input throw
 * CommandArgumentError, which small try/catch helpers turn into its message text, and the fixed
 * TODAY keeps the log commands independent of the clock.
 */
#include <QDate>
#include <QSet>
#include <functional>
#include <QtTest>

#include "commands/log_command.h"
#include "commands/mdm_version.h"
#include "commands/service_merge.h"
#include "commands/service_config.h"
#include "commands/shell_commands.h"

using namespace opsdesk;
using namespace Qt::Literals::StringLiterals;

namespace {

// Passed explicitly to build_log_extract_command, so the choice between the live log and an
// archive is fixed. In log_commands, rows dated 2026-07-13 expect the live log/app.log, and every
// other date expects a gzip archive.
const QDate TODAY(2026, 7, 13);
// These are the four messages log_failures expects. DIR_MESSAGE also tells log_failures which rows
// fail on the directory rather than on the query.
const QString DIR_MESSAGE = QStringLiteral("服务目录不能为空。");
const QString DATE_MESSAGE = QStringLiteral("日志日期格式应为 YYYY-MM-DD。");
const QString START_MESSAGE = QStringLiteral("开始时间格式应为 HH:MM:SS。");
const QString END_MESSAGE = QStringLiteral("结束时间格式应为 HH:MM:SS。");

// The message build_log_extract_command throws, or an empty text when it builds a command.
QString failure_of(const QString& directory, const LogQuery& query) {
  // Only CommandArgumentError is caught. Any other exception escapes and fails the test, and a
  // successful build returns an empty string.
  try {
    build_log_extract_command(directory, query, TODAY);
  } catch (const CommandArgumentError& error) {
    return error.message();
  }
  return QString();
}

ServiceConfig cloud(const QString& name, const QString& short_dir) {
  return {name, u"kelvor-cloud-"_s + name + u"-13.2.0.0.jar", u"/home/mdm/"_s + short_dir + u'/'};
}

}  // namespace

// Each private slot is a test function. QTest calls a slot ending in _data first, to fill the
// table for the slot of the same name without that suffix.
class TestCommands : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fixed_tables();
  void versions_data();
  void versions();
  void mdm9_rule_on_long_and_generated_texts();
  void default_records();
  void message_keeps_the_value_as_passed();
  void service_keys_data();
  void service_keys();
  void join_remote_path_cases_data();
  void join_remote_path_cases();
  void ensure_remote_directory_cases_data();
  void ensure_remote_directory_cases();
  void shell_quote_cases_data();
  void shell_quote_cases();
  void backup_and_migration_data();
  void backup_and_migration();
  void log_output_prefixes_data();
  void log_output_prefixes();
  void log_commands_data();
  void log_commands();
  void log_date_follows_the_clock();
  void log_failures_data();
  void log_failures();
  void forbidden_characters_data();
  void forbidden_characters();
  void look_alikes_data();
  void look_alikes();
  void safe_found_services_data();
  void safe_found_services();
  void matching_services_data();
  void matching_services();
  void applying_found_services();
};

void TestCommands::fixed_tables() {
  QCOMPARE(MDM9_DEPLOY_DIR, u"/u02/jars/"_s);
  QCOMPARE(MDM9_JARS.size(), 13);
  QCOMPARE(MDM9_JARS.first(), u"p-flow-6.1.jar"_s);
  QCOMPARE(MDM9_JARS.last(), u"mdm-jobs-6.1.jar"_s);
  // Building a set from the list and finding 13 entries proves that no jar name repeats.
  QCOMPARE(QSet<QString>(MDM9_JARS.begin(), MDM9_JARS.end()).size(), 13);

  // The directory table lists exactly the cloud services, in the same order.
  QCOMPARE(MDM_CLOUD_SERVICE_NAMES.size(), 11);
  QCOMPARE(MDM_CLOUD_SERVICE_DIRS.size(), MDM_CLOUD_SERVICE_NAMES.size());
  for (qsizetype i = 0; i < MDM_CLOUD_SERVICE_NAMES.size(); ++i) {
    // Index i in both tables names the same service. default_records relies on this to derive each
    // cloud deploy directory from MDM_CLOUD_SERVICE_DIRS.
    QCOMPARE(MDM_CLOUD_SERVICE_DIRS.at(i).first, MDM_CLOUD_SERVICE_NAMES.at(i));
  }
  QCOMPARE(MDM_CLOUD_SERVICE_DIRS.at(2), std::pair(u"shared-service"_s, u"shared"_s));
  // The short directory is not always the name minus "-service": mdm-schema-service-zelt lives in
  // mdm-schema.
  QCOMPARE(MDM_CLOUD_SERVICE_DIRS.at(8), std::pair(u"mdm-schema-service-zelt"_s, u"mdm-schema"_s));
  QCOMPARE(MDM_CLOUD_SERVICE_DIRS.at(10), std::pair(u"cron-task-service"_s, u"cron-task"_s));
}

// list: "cloud" (11 records), "mdm9" (13 records) or "empty"; message: the step of the empty-list
// explanation ("2" or "3"), only checked where the list is empty.
// clang-format off
void TestCommands::versions_data() {
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("normalized");
  QTest::addColumn<QString>("jar_version");  // empty: none
  QTest::addColumn<QString>("list");
  QTest::addColumn<QString>("message");

  QTest::newRow("rir13.2.0.0") << "rir13.2.0.0" << "RIR13" << "13.2.0.0" << "cloud" << "";
  QTest::newRow("13.2.0.0") << "13.2.0.0" << "RIR13" << "13.2.0.0" << "cloud" << "";
  // RIR13 alone holds no jar version, so no records are built and the message asks for the full
  // version (step 2).
  QTest::newRow("RIR13") << "RIR13" << "RIR13" << "" << "empty" << "2";
  QTest::newRow("MDM 9") << "MDM 9" << "MDM9" << "" << "mdm9" << "";
  QTest::newRow("V9.5") << "V9.5" << "MDM9" << "" << "mdm9" << "";
  QTest::newRow("mdm9-sp1") << "mdm9-sp1" << "MDM9" << "" << "mdm9" << "";
  // After removing blanks and upper-casing, 9 is followed by "." and then X. The MDM9 rule needs
  // either ".digits" groups or a non-digit, non-dot character after the 9, so this is not MDM9 and
  // falls to step 3.
  QTest::newRow("MDM9.x") << "MDM9.x" << "MDM9.X" << "" << "empty" << "3";
  // Blanks are removed before the rule runs, so the 9 meets the digit 6 ("MDM96.1") and the text
  // no longer counts as MDM9.
  QTest::newRow("mdm9 6.1") << "mdm9 6.1" << "MDM96.1" << "" << "empty" << "3";
  QTest::newRow("13.9.0.0") << "13.9.0.0" << "RIR13" << "13.9.0.0" << "cloud" << "";
  QTest::newRow("12") << "12" << "MDM12" << "" << "empty" << "2";
  QTest::newRow("underscore") << "1_2" << "MDM12" << "" << "empty" << "2";
  QTest::newRow("9.12") << "9.12" << "MDM9" << "" << "mdm9" << "";
  QTest::newRow("1.12") << "1.12" << "MDM12" << "" << "empty" << "2";
  // The 9 is preceded by the digit 1, so it is no MDM9 marker, and the text stays "19".
  QTest::newRow("19") << "19" << "19" << "" << "empty" << "3";
  QTest::newRow("MDM12.1.0.0") << "MDM12.1.0.0" << "MDM12" << "12.1.0.0" << "cloud" << "";
  QTest::newRow("mdm-13.2.0.0") << "mdm-13.2.0.0" << "RIR13" << "13.2.0.0" << "cloud" << "";
  // Two numbers are too few for a jar version, so RIR13 gets the step-2 message.
  QTest::newRow("13.2") << "13.2" << "RIR13" << "" << "empty" << "2";
  // Blanks are dropped before the numbers are read, so "13. 2.0.0" yields the jar version
  // 13.2.0.0.
  QTest::newRow("MDM 13. 2.0.0") << "MDM 13. 2.0.0" << "RIR13" << "13.2.0.0" << "cloud" << "";
  // Only the first six numbers are taken into the jar version; the seventh (1) is dropped.
  QTest::newRow("seven numbers") << "RIR13.2.0.0.0.0.1" << "RIR13" << "13.2.0.0.0.0" << "cloud" << "";
  QTest::newRow("12.0.0.0 (9)") << "12.0.0.0 (9)" << "MDM9" << "12.0.0.0" << "mdm9" << "";
  // The jar version is read from the numbers after "9.0", here 13.2.0, while the leading 9 still
  // selects the MDM9 list.
  QTest::newRow("9.0.13.2.0") << "9.0.13.2.0" << "MDM9" << "13.2.0" << "mdm9" << "";
  // Neither MDM12 nor RIR13, yet the jar version 13.2.0 found inside the text selects the cloud
  // list.
  QTest::newRow("113.2.0") << "113.2.0" << "113.2.0" << "13.2.0" << "cloud" << "";
  // Hyphens are no separators: the normalised text is RIR13200, no jar version exists, and step 3
  // applies.
  QTest::newRow("RIR13-2-0-0") << "RIR13-2-0-0" << "RIR13200" << "" << "empty" << "3";
  QTest::newRow("6.1") << "6.1" << "6.1" << "" << "empty" << "3";
  // Trimming is Unicode (ideographic space), upper-casing is the full mapping, \d is any decimal
  // digit while [^0-9.] excludes only ASCII digits.
  QTest::newRow("ideographic spaces") << "\u3000v9\u3000" << "MDM9" << "" << "mdm9" << "";
  // Full upper-casing turns ß into SS, so the normalised text is longer than the input.
  QTest::newRow("sharp s") << "straße 6.1" << "STRASSE6.1" << "" << "empty" << "3";
  // Full-width digits count as digits in the jar version and are kept as written, so the cloud jar
  // names end in "13.２.０.jar".
  QTest::newRow("full-width jar digits") << "rir13.２.０" << "RIR13" << "13.２.０" << "cloud" << "";
  // The full-width five is not an ASCII digit, so [^0-9.] accepts it as the end of the MDM9
  // marker.
  QTest::newRow("9 before a full-width digit") << "9\uFF15" << "MDM9" << "" << "mdm9" << "";
  QTest::newRow("9 dotted with a full-width digit") << "9.\uFF15" << "MDM9" << "" << "mdm9" << "";
  // An empty version normalises to empty text, builds no records and gets the step-3 message.
  QTest::newRow("empty") << "" << "" << "" << "empty" << "3";
  // A lone surrogate is one more character that is neither a digit nor a dot.
  QTest::newRow("lone surrogate after 9") << u"9"_s + QChar(0xD800) << "MDM9" << "" << "mdm9" << "";
  QTest::newRow("lone surrogate before 13") << QString(QChar(0xDC00)) + u"13.2.0" << "RIR13" << "13.2.0" << "cloud" << "";
}
// clang-format on

void TestCommands::versions() {
  QFETCH(QString, version);
  QFETCH(QString, normalized);
  QFETCH(QString, jar_version);
  QFETCH(QString, list);
  QFETCH(QString, message);

  QCOMPARE(normalize_mdm_version(version), normalized);
  // An empty jar_version column stands for no jar version at all, that is std::nullopt.
  QCOMPARE(cloud_jar_version(version), jar_version.isEmpty() ? std::nullopt : std::optional(jar_version));

  const QList<ServiceConfig> records = service_configs_for_mdm_version(version);
  if (list == u"cloud") {
    QCOMPARE(records.size(), 11);
    for (const ServiceConfig& record : records) {
      // The jar version text is copied verbatim into every cloud jar name; for the full-width row
      // each name ends in "-13.２.０.jar".
      QVERIFY(record.jar_name.endsWith(u'-' + jar_version + u".jar"));
    }
  } else if (list == u"mdm9") {
    QCOMPARE(records.size(), 13);
    // The first MDM9 record is p-flow-6.1, whose service name is its jar name without ".jar",
    // deployed under /u02/jars/.
    QCOMPARE(records.first(), (ServiceConfig{u"p-flow-6.1"_s, u"p-flow-6.1.jar"_s, u"/u02/jars/"_s}));
  } else {
    QVERIFY(records.isEmpty());
    const QString expected =
        message == u"2"
            ? QString(u"当前 MDM 版本「"_s + version + u"」需要填写完整 jar 版本号，例如 rir13.2.0.0。"_s)
            : QString(u"当前 MDM 版本「"_s + version + u"」还没有配置默认 Java 服务包。"_s);
    QCOMPARE(service_config_message(version), expected);
  }
}

// The MDM9 rule is a scanner, not a regular expression: it must agree with the pattern it
// stands for on every short text, and still answer on a text long enough to exhaust the
// pattern engine.
void TestCommands::mdm9_rule_on_long_and_generated_texts() {
  // UseUnicodePropertiesOption makes \d match any Unicode decimal digit, while the class [^0-9.]
  // still excludes only ASCII digits and the dot. The scanner must reproduce exactly this split.
  const QRegularExpression pattern(uR"((?:^|[^0-9.])(?:MDM)?9(?:\.\d+)*(?:$|[^0-9.]))"_s,
                                   QRegularExpression::UseUnicodePropertiesOption);
  // Letters that upper-casing keeps, ASCII and other digits (also outside the BMP), the dot.
  const QStringList alphabet = {u"9"_s, u"1"_s, u"."_s, u"M"_s, u"\u0663"_s, u"\U0001D7D7"_s};
  // Every text of 1 to 6 letters over the 6-letter alphabet is tried: 6 + 36 + 216 + 1296 + 7776 +
  // 46656 = 55986 texts. The texts for each length are built by extending all texts of the
  // previous length.
  QList<QString> texts = {QString()};
  for (int length = 1; length <= 6; ++length) {
    QList<QString> longer;
    for (const QString& text : texts)
      for (const QString& letter : alphabet) longer.append(text + letter);
    for (const QString& text : longer) {
      const bool expected = text == u"9"_s || pattern.match(text).hasMatch();
      // QFAIL reports the first text on which the scanner and the pattern disagree.
      if ((normalize_mdm_version(text) == u"MDM9"_s) != expected) QFAIL(qPrintable(text));
    }
    texts = longer;
  }
  QString long_version = u"9"_s;
  // "9" followed by 21844 copies of ".1" makes a text of 1 + 43688 = 43689 characters, which is
  // long enough to exhaust the pattern engine.
  for (int i = 0; i < 21844; ++i) long_version += u".1"_s;
  QCOMPARE(normalize_mdm_version(long_version), u"MDM9"_s);
  // A trailing letter is a valid end for the marker, so the answer is still MDM9.
  QCOMPARE(normalize_mdm_version(long_version + u"x"_s), u"MDM9"_s);
  // A leading 1 puts a digit before the 9, so the text is not MDM9 and keeps its "19" start.
  QCOMPARE(normalize_mdm_version(u"1"_s + long_version).startsWith(u"19"_s), true);
}

void TestCommands::default_records() {
  const QList<ServiceConfig> cloud_records = service_configs_for_mdm_version(u"13.2.0.0"_s);
  QCOMPARE(cloud_records.at(0),
           (ServiceConfig{u"portal"_s, u"kelvor-cloud-portal-13.2.0.0.jar"_s, u"/home/mdm/portal/"_s}));
  QCOMPARE(cloud_records.at(2),
           (ServiceConfig{u"shared-service"_s, u"kelvor-cloud-shared-service-13.2.0.0.jar"_s,
                          u"/home/mdm/shared/"_s}));
  QCOMPARE(cloud_records.at(8), (ServiceConfig{u"mdm-schema-service-zelt"_s,
                                               u"kelvor-cloud-mdm-schema-service-zelt-13.2.0.0.jar"_s,
                                               u"/home/mdm/mdm-schema/"_s}));
  // Cloud records follow MDM_CLOUD_SERVICE_NAMES in order, and each deploy directory is /home/mdm/
  // plus the short directory from the paired table plus a slash.
  for (qsizetype i = 0; i < cloud_records.size(); ++i) {
    QCOMPARE(cloud_records.at(i).service_name, MDM_CLOUD_SERVICE_NAMES.at(i));
    QCOMPARE(cloud_records.at(i).deploy_dir,
             QString(u"/home/mdm/" + MDM_CLOUD_SERVICE_DIRS.at(i).second + u'/'));
  }

  const QList<ServiceConfig> mdm9_records = service_configs_for_mdm_version(u"V9.5"_s);
  // MDM9 records follow MDM9_JARS in order: the service name is the jar name without ".jar", and
  // every record shares MDM9_DEPLOY_DIR.
  for (qsizetype i = 0; i < mdm9_records.size(); ++i) {
    QCOMPARE(mdm9_records.at(i).jar_name, MDM9_JARS.at(i));
    QCOMPARE(QString(mdm9_records.at(i).service_name + u".jar"), MDM9_JARS.at(i));
    QCOMPARE(mdm9_records.at(i).deploy_dir, MDM9_DEPLOY_DIR);
  }

  // The key of every default jar is its service name, whatever the jar version's length.
  for (const QString& version : {u"V9.5"_s, u"13.2.0.0"_s, u"rir13.2.0"_s, u"MDM12.1.0.0.0.0"_s}) {
    for (const ServiceConfig& record : service_configs_for_mdm_version(version)) {
      QCOMPARE(service_key_from_jar(record.jar_name), record.service_name);
    }
  }

  // Every call hands out its own records.
  QList<ServiceConfig> changed = service_configs_for_mdm_version(u"13.2.0.0"_s);
  // Editing a returned list must leave later calls untouched.
  changed[0].deploy_dir = u"/elsewhere/"_s;
  QCOMPARE(service_configs_for_mdm_version(u"13.2.0.0"_s).at(0).deploy_dir, u"/home/mdm/portal/"_s);
}

void TestCommands::message_keeps_the_value_as_passed() {
  // The surrounding blanks do not stop " RIR13 " from getting the step-2 text, yet the message
  // shows the value with those blanks kept.
  QCOMPARE(service_config_message(u" RIR13 "_s),
           u"当前 MDM 版本「 RIR13 」需要填写完整 jar 版本号，例如 rir13.2.0.0。"_s);
  QCOMPARE(service_config_message(u" 6.1\t"_s), u"当前 MDM 版本「 6.1\t」还没有配置默认 Java 服务包。"_s);
  // A text that is neither MDM12 nor RIR13 but holds a jar version needs no explanation.
  QCOMPARE(service_config_message(u"113.2.0"_s), QString());
}

// clang-format off
void TestCommands::service_keys_data() {
  QTest::addColumn<QString>("jar_name");
  QTest::addColumn<QString>("key");
  // The key is the part between the kelvor-cloud- prefix and a trailing "-<numbers>.jar".
  QTest::newRow("cloud") << "kelvor-cloud-portal-13.2.0.0.jar" << "portal";
  QTest::newRow("three numbers") << "kelvor-cloud-mdm-bus-service-12.1.0.jar" << "mdm-bus-service";
  // Blanks around the name are trimmed. A jar without the cloud prefix only loses ".jar" and keeps
  // its own version, giving p-flow-6.1.
  QTest::newRow("blanks around") << " p-flow-6.1.jar " << "p-flow-6.1";
  // The version is not directly before ".jar", so only the prefix and ".jar" are removed and the
  // line feed stays in the key.
  QTest::newRow("line feed before .jar") << "kelvor-cloud-portal-13.2.0.0\n.jar" << "portal-13.2.0.0\n";
  // Two numbers do not form a removable version.
  QTest::newRow("two numbers") << "kelvor-cloud-portal-13.2.jar" << "portal-13.2";
  // A version starting with 14 is kept, while versions starting with 12 and 13 are removed.
  QTest::newRow("version 14") << "kelvor-cloud-portal-14.2.0.jar" << "portal-14.2.0";
  QTest::newRow("not at the end") << "kelvor-cloud-portal-13.2.0.0-hotfix.jar" << "portal-13.2.0.0-hotfix";
  // The prefix match is case-sensitive: "Kelvor-Cloud-" stays, although the version is still
  // removed.
  QTest::newRow("prefix case") << "Kelvor-Cloud-portal-13.2.0.0.jar" << "Kelvor-Cloud-portal";
  // ".JAR" is not recognised as the ending, so nothing after the prefix is removed.
  QTest::newRow("suffix case") << "kelvor-cloud-portal-13.2.0.0.JAR" << "portal-13.2.0.0.JAR";
  QTest::newRow("empty") << "" << "";
  // Seven numbers are one too many to remove, while six are removed (see default_records).
  QTest::newRow("seven numbers") << "kelvor-cloud-portal-13.2.0.0.0.0.1.jar" << "portal-13.2.0.0.0.0.1";
  // Full-width digits count as version digits, so the key is only "router".
  QTest::newRow("full-width digits") << "kelvor-cloud-router-13.２.０.jar" << "router";
  QTest::newRow("lone surrogate") << u"kelvor-cloud-"_s + QChar(0xD800) + u"-13.2.0.jar" << QString(QChar(0xD800));
}
// clang-format on

void TestCommands::service_keys() {
  QFETCH(QString, jar_name);
  QFETCH(QString, key);
  QCOMPARE(service_key_from_jar(jar_name), key);
}

// clang-format off
void TestCommands::join_remote_path_cases_data() {
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("file_name");
  QTest::addColumn<QString>("path");
  // The directory is trimmed and its trailing slashes fold into one separator, so "/A//" gives
  // "/A/x.jar" and "///" gives "/x.jar".
  QTest::newRow("plain") << "/A" << "x.jar" << "/A/x.jar";
  QTest::newRow("trailing slashes") << "/A//" << "x.jar" << "/A/x.jar";
  QTest::newRow("root") << "/" << "x.jar" << "/x.jar";
  QTest::newRow("only slashes") << "///" << "x.jar" << "/x.jar";
  // A blank directory, including an ideographic space, leaves the file name alone, without a
  // leading slash.
  QTest::newRow("blank directory") << " \t\u3000" << "x.jar" << "x.jar";
  QTest::newRow("empty directory") << "" << " -x.jar" << " -x.jar";
  // Only the directory is trimmed; the file name is used exactly as given.
  QTest::newRow("file name kept") << " /A " << " x.jar" << "/A/ x.jar";
}
// clang-format on

void TestCommands::join_remote_path_cases() {
  QFETCH(QString, directory);
  QFETCH(QString, file_name);
  QFETCH(QString, path);
  QCOMPARE(join_remote_path(directory, file_name), path);
}

// clang-format off
void TestCommands::ensure_remote_directory_cases_data() {
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("result");
  // The input is trimmed, and one slash is added only when missing. Empty or blank input stays
  // empty rather than becoming "/".
  QTest::newRow("adds slash") << "/home/mdm/portal" << "/home/mdm/portal/";
  QTest::newRow("keeps slash") << "/home/mdm/portal/" << "/home/mdm/portal/";
  QTest::newRow("trims") << " /x " << "/x/";
  QTest::newRow("empty") << "" << "";
  QTest::newRow("blank") << " \u3000 " << "";
}
// clang-format on

void TestCommands::ensure_remote_directory_cases() {
  QFETCH(QString, directory);
  QFETCH(QString, result);
  QCOMPARE(ensure_remote_directory(directory), result);
}

// clang-format off
void TestCommands::shell_quote_cases_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("word");
  // Text made of letters, digits, "/", ".", "-" and ":" stays bare. Anything else wraps the whole
  // value in single quotes.
  QTest::newRow("jar path") << "/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar" << "/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar";
  QTest::newRow("blank") << "/A/my app.jar" << "'/A/my app.jar'";
  QTest::newRow("tilde") << "~/x" << "'~/x'";
  QTest::newRow("chinese") << "/data/门户/x.jar" << "/data/门户/x.jar";
  QTest::newRow("colon") << "C:/x" << "C:/x";
  // Empty text becomes '' so that the argument still exists on the command line.
  QTest::newRow("empty") << "" << "''";
  // Trace: each embedded quote closes the quoted run, adds an escaped quote and reopens, so it's
  // becomes 'it'\''s'.
  QTest::newRow("single quote") << "it's" << "'it'\\''s'";
  // Two quotes give ' + '\'' + '\'' + ', which is ''\'''\'''.
  QTest::newRow("only quotes") << "''" << "''\\'''\\'''";
  // Superscript, Roman numeral, Arabic-Indic and fraction characters all count as numbers and need
  // no quotes.
  QTest::newRow("numbers of every kind") << "x²Ⅻ٣½" << "x²Ⅻ٣½";
  // A leading hyphen is left bare here; the builders prepend "./" themselves where a path could be
  // read as an option.
  QTest::newRow("leading hyphen stays bare") << "-n" << "-n";
  // Outside the Basic Multilingual Plane: a letter and a digit are one code point each and bare,
  // an emoji is a symbol.
  QTest::newRow("letter outside BMP") << "\U00020000/\U0001D400" << "\U00020000/\U0001D400";
  QTest::newRow("digit outside BMP") << "\U0001D7D0.jar" << "\U0001D7D0.jar";
  QTest::newRow("emoji") << "a\U0001F600" << "'a\U0001F600'";
  QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << u"'"_s + QChar(0xD800) + u"'";
  // A combining mark is neither a letter nor a digit, so it forces quoting.
  QTest::newRow("combining mark") << "e\u0301" << "'e\u0301'";
  QTest::newRow("ideographic space") << "a\u3000b" << "'a\u3000b'";
  QTest::newRow("dollar") << "$HOME" << "'$HOME'";
  QTest::newRow("dollar and backtick") << "$(id)`id`" << "'$(id)`id`'";
  QTest::newRow("newline") << "a\nb" << "'a\nb'";
  // Each listed ASCII character forces quoting on its own. addRow names every row after the
  // character.
  for (const char* special :
       {"=", "+", ",", "\"", "*", "?", "[", ";", "&", "|", "<", "!", "#", "{", "\\", "%"}) {
    QTest::addRow("forces quoting %s", special)
        << u"a"_s + QLatin1String(special) << u"'a"_s + QLatin1String(special) + u"'";
  }
// clang-format on
}

void TestCommands::shell_quote_cases() {
  QFETCH(QString, value);
  QFETCH(QString, word);
  QCOMPARE(shell_quote(value), word);
}

// clang-format off
void TestCommands::backup_and_migration_data() {
  QTest::addColumn<QList<ServiceConfig>>("records");
  QTest::addColumn<QString>("backup");
  QTest::addColumn<QString>("source_directory");
  QTest::addColumn<QString>("migration");

  const QList<ServiceConfig> two = {cloud(u"portal"_s, u"portal"_s), cloud(u"shared-service"_s, u"shared"_s)};
  // Backup moves each jar to the same path plus the date, one mv per record, joined by line feeds
  // with no final line feed. Migration moves source/jar into the deploy directory.
  QTest::newRow("cloud") << two
                         << "mv /home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar "
                            "/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar20260713\n"
                            "mv /home/mdm/shared/kelvor-cloud-shared-service-13.2.0.0.jar "
                            "/home/mdm/shared/kelvor-cloud-shared-service-13.2.0.0.jar20260713"
                         << "/A"
                         << "mv /A/kelvor-cloud-portal-13.2.0.0.jar /home/mdm/portal/\n"
                            "mv /A/kelvor-cloud-shared-service-13.2.0.0.jar /home/mdm/shared/";
  // The source directory's trailing slash is dropped when the jar name is joined, and the blank
  // forces quotes around the whole path.
  QTest::newRow("source with a blank")
      << QList<ServiceConfig>{two.first()}
      << "mv /home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar "
         "/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar20260713"
      << "/data/new jars/"
      << "mv '/data/new jars/kelvor-cloud-portal-13.2.0.0.jar' /home/mdm/portal/";
  QTest::newRow("mdm9") << QList<ServiceConfig>{{u"p-flow-6.1"_s, u"p-flow-6.1.jar"_s, u"/u02/jars/"_s}} << "mv /u02/jars/p-flow-6.1.jar /u02/jars/p-flow-6.1.jar20260713" << "/A" << "mv /A/p-flow-6.1.jar /u02/jars/";
  // A deploy directory without a trailing slash is joined with "/" for the jar path and gets a
  // slash as the migration target.
  QTest::newRow("no trailing slash") << QList<ServiceConfig>{{u"my app"_s, u"my app.jar"_s, u"/u02/jars"_s}} << "mv '/u02/jars/my app.jar' '/u02/jars/my app.jar20260713'" << "/A" << "mv '/A/my app.jar' /u02/jars/";
  // The deploy directory is trimmed before use.
  QTest::newRow("deploy dir completed") << QList<ServiceConfig>{{u"portal"_s, u"p.jar"_s, u" /data/mdm/portal "_s}} << "mv /data/mdm/portal/p.jar /data/mdm/portal/p.jar20260713" << "/A" << "mv /A/p.jar /data/mdm/portal/";
  QTest::newRow("quote in directory") << QList<ServiceConfig>{{u"x"_s, u"x.jar"_s, u"/it's/"_s}} << "mv '/it'\\''s/x.jar' '/it'\\''s/x.jar20260713'" << "/A" << "mv /A/x.jar '/it'\\''s/'";
  // No records produce two empty scripts.
  QTest::newRow("empty list") << QList<ServiceConfig>{} << "" << "/A" << "";

  // A path that begins with "-" goes out as "./-..." so that mv cannot take it for an option.
  QTest::newRow("option-like jar, no directory") << QList<ServiceConfig>{{u"n"_s, u"-n.jar"_s, u""_s}} << "mv ./-n.jar ./-n.jar20260713" << "-src" << "mv ./-src/-n.jar ''";
  // "./" is added before quoting, so "--a b" becomes './--a b/x.jar'.
  QTest::newRow("option-like directories") << QList<ServiceConfig>{{u"x"_s, u"x.jar"_s, u"--dest"_s}, {u"y"_s, u"y y.jar"_s, u"-d/"_s}} << "mv ./--dest/x.jar ./--dest/x.jar20260713\nmv './-d/y y.jar' './-d/y y.jar20260713'" << "--a b" << "mv './--a b/x.jar' ./--dest/\nmv './--a b/y y.jar' ./-d/";
  // A leading blank means the path does not start with "-", so only quoting is applied.
  QTest::newRow("blank before hyphen stays quoted") << QList<ServiceConfig>{{u"n"_s, u" -n.jar"_s, u""_s}} << "mv ' -n.jar' ' -n.jar20260713'" << "/A" << "mv '/A/ -n.jar' ''";
}
// clang-format on

void TestCommands::backup_and_migration() {
  QFETCH(QList<ServiceConfig>, records);
  QFETCH(QString, backup);
  QFETCH(QString, source_directory);
  QFETCH(QString, migration);
  // The date text is appended to the jar path exactly as passed.
  QCOMPARE(build_backup_commands(records, u"20260713"_s), backup);
  QCOMPARE(build_migration_commands(records, source_directory), migration);
}

// clang-format off
void TestCommands::log_output_prefixes_data() {
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("prefix");
  // The prefix comes from the last directory component, with a leading "mdm-" and one trailing
  // "-service" removed and then every character other than an ASCII letter or digit dropped. For
  // example, mdm-bus gives bus.
  QTest::newRow("mdm-bus") << "/home/mdm/mdm-bus/" << "bus";
  QTest::newRow("rp-vz") << "/home/mdm/rp-vz/" << "rpvz";
  QTest::newRow("cron-task") << "/home/mdm/cron-task/" << "crontask";
  QTest::newRow("no slash") << "/home/mdm/portal" << "portal";
  QTest::newRow("mdm9") << "/u02/jars/" << "jars";
  QTest::newRow("both removed") << "/data/mdm/mdm-audit-service" << "audit";
  QTest::newRow("service only") << "/opt/txn-service/" << "txn";
  // Trace: "mdm-x-service-service" loses "mdm-" to give "x-service-service", loses one "-service"
  // to give "x-service", then loses the hyphen to give "xservice".
  QTest::newRow("suffix once") << "/x/mdm-x-service-service/" << "xservice";
  // Prefix removal is case-sensitive, so "MDM-Bus" only loses its hyphen.
  QTest::newRow("exact case") << "/x/MDM-Bus/" << "MDMBus";
  QTest::newRow("relative") << "mdm-service" << "service";
  // When nothing is left, "log" is used.
  QTest::newRow("nothing left") << "/home/mdm/mdm-/" << "log";
  // Chinese letters are dropped and only the ASCII digit 2 survives.
  QTest::newRow("chinese") << "/home/mdm/日志2/" << "2";
  QTest::newRow("empty") << "" << "log";
  QTest::newRow("blank and slashes") << " /home/mdm/new dir/// " << "newdir";
  // Full-width letters and digits are dropped too, leaving nothing, so "log" is used.
  QTest::newRow("full-width digits dropped") << "/x/ａ１/" << "log";
}
// clang-format on

void TestCommands::log_output_prefixes() {
  QFETCH(QString, directory);
  QFETCH(QString, prefix);
  QCOMPARE(log_output_prefix(directory), prefix);
}

// All with the local date 2026-07-13.
// clang-format off
void TestCommands::log_commands_data() {
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("log_date");
  QTest::addColumn<QString>("start_time");
  QTest::addColumn<QString>("end_time");
  QTest::addColumn<QString>("command");

  // For today's date, sed reads the live log/app.log directly. The output goes to
  // <dir>/<prefix><MMDD>-1.log.
  QTest::newRow("today") << "/home/mdm/mdm-bus/"
                         << "2026-07-13"
                         << "14:00:00"
                         << "14:30:00"
                         << "sed -n '/14:00:00/,/14:30:00/p' /home/mdm/mdm-bus/log/app.log > "
                            "/home/mdm/mdm-bus/bus0713-1.log";
  // For any other date, zcat reads log/<YYYY-MM>/<date>-app.log-1.log.gz and pipes it into sed.
  QTest::newRow("yesterday") << "/home/mdm/mdm-bus/"
                             << "2026-07-12"
                             << "14:00:00"
                             << "14:30:00"
                             << "zcat /home/mdm/mdm-bus/log/2026-07/2026-07-12-app.log-1.log.gz | "
                                "sed -n '/14:00:00/,/14:30:00/p' > /home/mdm/mdm-bus/bus0712-1.log";
  QTest::newRow("mdm9") << "/u02/jars/" << "2026-07-13" << "14:00:00" << "14:30:00" << "sed -n '/14:00:00/,/14:30:00/p' /u02/jars/log/app.log > /u02/jars/jars0713-1.log";
  QTest::newRow("blank in directory") << "/home/mdm/new dir/"
                                      << "2026-07-13"
                                      << "14:00:00"
                                      << "14:30:00"
                                      << "sed -n '/14:00:00/,/14:30:00/p' '/home/mdm/new dir/log/app.log' > "
                                         "'/home/mdm/new dir/newdir0713-1.log'";
  QTest::newRow("many trailing slashes") << " /home/mdm/mdm-bus/// " << "2026-07-13" << "14:00:00" << "14:30:00" << "sed -n '/14:00:00/,/14:30:00/p' /home/mdm/mdm-bus/log/app.log > /home/mdm/mdm-bus/bus0713-1.log";
  QTest::newRow("later day") << "/x/a"
                             << "2027-01-01"
                             << "00:00:00"
                             << "23:59:59"
                             << "zcat /x/a/log/2027-01/2027-01-01-app.log-1.log.gz | "
                                "sed -n '/00:00:00/,/23:59:59/p' > /x/a/a0101-1.log";
  // Only the shape of the date and times is checked. Month 13, day 45, hour 99 and an end before
  // the start are all accepted, and the MMDD part is cut from the text as 1345.
  QTest::newRow("no calendar check, end before start")
      << "/x/a"
      << "2026-13-45"
      << "99:99:99"
      << "01:00:00"
      << "zcat /x/a/log/2026-13/2026-13-45-app.log-1.log.gz | sed -n '/99:99:99/,/01:00:00/p' > "
         "/x/a/a1345-1.log";
  // The date passes the shape check with full-width digits, but as text it never equals TODAY, so
  // the archive is read. The month folder and MMDD are cut from the full-width text.
  QTest::newRow("full-width date is never today")
      << "/x/a"
      << "２０２６-０７-１３"
      << "１４:００:００"
      << "14:30:00"
      << "zcat /x/a/log/２０２６-０７/２０２６-０７-１３-app.log-1.log.gz | "
         "sed -n '/１４:００:００/,/14:30:00/p' > /x/a/a０７１３-1.log";
  // Digits outside the Basic Multilingual Plane are one character each when the date is cut.
  QTest::newRow("digits outside BMP") << "/x/a"
                                      << "𝟐𝟎𝟐𝟔-𝟎𝟕-𝟏𝟑"
                                      << "14:00:00"
                                      << "14:30:00"
                                      << "zcat /x/a/log/𝟐𝟎𝟐𝟔-𝟎𝟕/𝟐𝟎𝟐𝟔-𝟎𝟕-𝟏𝟑-app.log-1.log.gz | sed -n "
                                         "'/14:00:00/,/14:30:00/p' > /x/a/a𝟎𝟕𝟏𝟑-1.log";
  // The quote is dropped from the prefix ("its") but quoted with '\'' in both paths.
  QTest::newRow("quote in directory") << "/home/it's/"
                                      << "2026-07-12"
                                      << "14:00:00"
                                      << "14:30:00"
                                      << "zcat '/home/it'\\''s/log/2026-07/2026-07-12-app.log-1.log.gz' | "
                                         "sed -n '/14:00:00/,/14:30:00/p' > '/home/it'\\''s/its0712-1.log'";
  // A relative directory that begins with "-" must not reach sed or zcat as an option.
  QTest::newRow("option-like directory") << "-n" << "2026-07-13" << "14:00:00" << "14:30:00" << "sed -n '/14:00:00/,/14:30:00/p' ./-n/log/app.log > ./-n/n0713-1.log";
  // "./" is added before quoting, and the prefix from "--x y" keeps only xy.
  QTest::newRow("option-like directory, archive")
      << "--x y/"
      << "2026-07-12"
      << "14:00:00"
      << "14:30:00"
      << "zcat './--x y/log/2026-07/2026-07-12-app.log-1.log.gz' | sed -n '/14:00:00/,/14:30:00/p' > "
         "'./--x y/xy0712-1.log'";
}
// clang-format on

void TestCommands::log_commands() {
  QFETCH(QString, directory);
  QFETCH(QString, log_date);
  QFETCH(QString, start_time);
  QFETCH(QString, end_time);
  QFETCH(QString, command);
  // LogQuery takes the date, the start time and the end time, in that order.
  QCOMPARE(build_log_extract_command(directory, {log_date, start_time, end_time}, TODAY), command);
}

void TestCommands::log_date_follows_the_clock() {
  const LogQuery query{u"2026-07-13"_s, u"14:00:00"_s, u"14:30:00"_s};
  QVERIFY(build_log_extract_command(u"/x/a"_s, query, QDate(2026, 7, 13)).startsWith(u"sed -n "_s));
  // A "today" one day later or one day earlier both pick the archive; only exact equality picks
  // the live log.
  QVERIFY(build_log_extract_command(u"/x/a"_s, query, QDate(2026, 7, 14)).startsWith(u"zcat "_s));
  QVERIFY(build_log_extract_command(u"/x/a"_s, query, QDate(2026, 7, 12)).startsWith(u"zcat "_s));
  // Single-digit months and days are written with a leading zero.
  QVERIFY(
      build_log_extract_command(u"/x/a"_s, {u"2026-01-05"_s, u"00:00:00"_s, u"00:00:01"_s}, QDate(2026, 1, 5))
          .startsWith(u"sed -n "_s));
}

// clang-format off
void TestCommands::log_failures_data() {
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("log_date");
  QTest::addColumn<QString>("start_time");
  QTest::addColumn<QString>("end_time");
  QTest::addColumn<QString>("message");

  // A blank directory, including an ideographic space, counts as empty.
  QTest::newRow("blank directory") << " \u3000 " << "2026-07-13" << "14:00:00" << "14:30:00" << DIR_MESSAGE;
  // "/" and " /// " also count as empty, since no directory name remains once the slashes are
  // stripped.
  QTest::newRow("root") << "/" << "2026-07-13" << "14:00:00" << "14:30:00" << DIR_MESSAGE;
  QTest::newRow("slashes") << " /// " << "2026-07-13" << "14:00:00" << "14:30:00" << DIR_MESSAGE;
  // The checks run in the order directory, date, start, end; the first failure is the one
  // reported.
  QTest::newRow("directory first") << "" << "2026/07/13" << "x" << "y" << DIR_MESSAGE;
  QTest::newRow("start before end") << "/tmp" << "2026-07-13" << "x" << "y" << START_MESSAGE;
  QTest::newRow("date before times") << "/tmp" << "2026/07/13" << "10:5:00" << "10:05" << DATE_MESSAGE;
  QTest::newRow("short month") << "/tmp" << "2026-7-13" << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  // The date is not trimmed: it must be exactly four digits, hyphen, two digits, hyphen, two
  // digits.
  QTest::newRow("leading blank") << "/tmp" << " 2026-07-13" << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  QTest::newRow("trailing blank") << "/tmp" << "2026-07-13 " << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  QTest::newRow("trailing newline") << "/tmp" << "2026-07-13\n" << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  QTest::newRow("full-width hyphen") << "/tmp" << "2026－07－13" << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  QTest::newRow("empty date") << "/tmp" << "" << "14:00:00" << "14:30:00" << DATE_MESSAGE;
  QTest::newRow("start short") << "/tmp" << "2026-07-13" << "10:5:00" << "14:30:00" << START_MESSAGE;
  QTest::newRow("start without seconds") << "/tmp" << "2026-07-13" << "10:05" << "14:30:00" << START_MESSAGE;
  // The time format rejects the quote, so no quote can reach the single-quoted sed range.
  QTest::newRow("start with a quote") << "/tmp" << "2026-07-13" << "1':00:00" << "14:30:00" << START_MESSAGE;
  QTest::newRow("end short") << "/tmp" << "2026-07-13" << "14:00:00" << "10:5:00" << END_MESSAGE;
  QTest::newRow("end without seconds") << "/tmp" << "2026-07-13" << "14:00:00" << "10:05" << END_MESSAGE;
  QTest::newRow("end trailing blank") << "/tmp" << "2026-07-13" << "14:00:00" << "14:30:00 " << END_MESSAGE;
  QTest::newRow("end with a slash") << "/tmp" << "2026-07-13" << "14:00:00" << "14/30/00" << END_MESSAGE;
}
// clang-format on

void TestCommands::log_failures() {
  QFETCH(QString, directory);
  QFETCH(QString, log_date);
  QFETCH(QString, start_time);
  QFETCH(QString, end_time);
  QFETCH(QString, message);
  QCOMPARE(failure_of(directory, {log_date, start_time, end_time}), message);
  // The query's own check reports the same, whatever the directory.
  QString validated;
  try {
    validate_log_query({log_date, start_time, end_time});
  } catch (const CommandArgumentError& error) {
    validated = error.message();
  }
  // validate_log_query never sees the directory. For directory rows, the expectation is therefore
  // what the full build reports with the valid directory /tmp; for "directory first" that is
  // DATE_MESSAGE.
  QCOMPARE(validated,
           message == DIR_MESSAGE ? failure_of(u"/tmp"_s, {log_date, start_time, end_time}) : message);
  // The failure is a user error: the message is the whole text the user sees.
  try {
    build_log_extract_command(directory, {log_date, start_time, end_time}, TODAY);
  } catch (const UserError& error) {
    QCOMPARE(QString::fromUtf8(error.what()), message);
  }
}

// clang-format off
void TestCommands::forbidden_characters_data() {
  QTest::addColumn<QString>("character");
  QTest::addColumn<QString>("name");
  // Covers the categories Cc, Cf, Zl and Zp. The name is "U+" with uppercase hex and at least four
  // digits, so the astral tag character is written U+E0041.
  QTest::newRow("escape (Cc)")                << u"\u001B"_s     << u"U+001B"_s;
  QTest::newRow("line feed (Cc)")             << u"\n"_s         << u"U+000A"_s;
  QTest::newRow("tab (Cc)")                   << u"\t"_s         << u"U+0009"_s;
  QTest::newRow("delete (Cc)")                << u"\u007F"_s     << u"U+007F"_s;
  QTest::newRow("C1 control (Cc)")            << u"\u009B"_s     << u"U+009B"_s;
  QTest::newRow("zero-width space (Cf)")      << u"\u200B"_s     << u"U+200B"_s;
  QTest::newRow("right-to-left override (Cf)")<< u"\u202E"_s     << u"U+202E"_s;
  QTest::newRow("byte order mark (Cf)")       << u"\uFEFF"_s     << u"U+FEFF"_s;
  QTest::newRow("tag character (Cf, astral)") << u"\U000E0041"_s << u"U+E0041"_s;
  QTest::newRow("line separator (Zl)")        << u"\u2028"_s     << u"U+2028"_s;
  QTest::newRow("paragraph separator (Zp)")   << u"\u2029"_s     << u"U+2029"_s;
}
// clang-format on

// No command carries a character that could make a pasted line do something else than it shows.
void TestCommands::forbidden_characters() {
  QFETCH(QString, character);
  QFETCH(QString, name);
  // The character sits inside the deploy directory, not at either end, so trimming cannot remove
  // it.
  const QString dir = u"/home/mdm/portal"_s + character + u"x/"_s;
  QCOMPARE(forbidden_command_character(dir).has_value(), true);
  const ServiceConfig record{u"portal"_s, u"portal.jar"_s, dir};
  // The backup and migration builders name the service whose directory holds the character.
  const QString message = u"服务「portal」的部署目录中含有不可见的控制字符 "_s + name + u"，不能生成命令。请检查并修改后重试。"_s;
  // Works like failure_of, but for any builder: the message of a CommandArgumentError, or empty
  // text when the build succeeds.
  const auto failure = [](const std::function<void()>& build) {
    try {
      build();
    } catch (const CommandArgumentError& error) {
      return error.message();
    }
    return QString();
  };
  QCOMPARE(failure([&] { build_backup_commands({record}, u"20260713"_s); }), message);
  QCOMPARE(failure([&] { build_migration_commands({record}, u"/A"_s); }), message);
  // A bad source directory has its own message, which names no service.
  QCOMPARE(failure([&] { build_migration_commands({{u"p"_s, u"p.jar"_s, u"/x/"_s}}, u"/A"_s + character); }),
           u"A下载目录中含有不可见的控制字符 "_s + name + u"，不能生成命令。请检查并修改后重试。"_s);
  // The log builder reports the same character with its own message.
  QCOMPARE(failure([&] { build_log_extract_command(dir, {u"2026-07-13"_s, u"10:00:00"_s, u"10:10:00"_s}, TODAY); }),
           u"服务目录中含有不可见的控制字符 "_s + name + u"，不能生成命令。请检查并修改后重试。"_s);
  // Chinese letters, no-break spaces and the like are no control characters.
  QVERIFY(!forbidden_command_character(u"/数据/my\u00A0jars/ｘ"_s));
}

// clang-format off
void TestCommands::look_alikes_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("marked");  // empty: no look-alike
  QTest::addColumn<QString>("ascii");
  // marked wraps each look-alike in 【】, and ascii maps full-width forms to their ASCII characters
  // and unusual spaces to a plain blank.
  QTest::newRow("plain")              << u"/home/mdm/portal/"_s   << QString()                       << u"/home/mdm/portal/"_s;
  QTest::newRow("Chinese letters")    << u"/数据/门户/"_s         << QString()                       << u"/数据/门户/"_s;
  QTest::newRow("full-width solidus") << u"/home／mdm/"_s         << u"/home【／】mdm/"_s            << u"/home/mdm/"_s;
  QTest::newRow("full-width letter")  << u"/ｈome/"_s             << u"/【ｈ】ome/"_s                << u"/home/"_s;
  QTest::newRow("full-width tilde")   << u"/x\uFF5E/"_s           << u"/x【\uFF5E】/"_s              << u"/x~/"_s;
  QTest::newRow("ideographic space")  << u"/my\u3000jars/"_s      << u"/my【\u3000】jars/"_s          << u"/my jars/"_s;
  QTest::newRow("no-break space")     << u"/my\u00A0jars/"_s      << u"/my【\u00A0】jars/"_s          << u"/my jars/"_s;
  QTest::newRow("thin space")         << u"/my\u2009jars/"_s      << u"/my【\u2009】jars/"_s          << u"/my jars/"_s;
  QTest::newRow("hair space")         << u"/my\u200Ajars/"_s      << u"/my【\u200A】jars/"_s          << u"/my jars/"_s;
  // U+FF5F and U+FF00 lie outside the mapped full-width range, which ends at U+FF5E (the tilde
  // row), so they are neither marked nor replaced.
  QTest::newRow("beyond the forms")   << u"/x\uFF5F\uFF00/"_s     << QString()                       << u"/x\uFF5F\uFF00/"_s;
}
// clang-format on

// Look-alikes are found, shown and replaced by what they look like.
void TestCommands::look_alikes() {
  QFETCH(QString, path);
  QFETCH(QString, marked);
  QFETCH(QString, ascii);
  QCOMPARE(has_look_alike(path), !marked.isEmpty());
  QCOMPARE(mark_look_alikes(path), marked.isEmpty() ? path : marked);
  QCOMPARE(ascii_form(path), ascii);
}

// clang-format off
void TestCommands::safe_found_services_data() {
  QTest::addColumn<QString>("jar_name");
  QTest::addColumn<QString>("deploy_dir");
  QTest::addColumn<bool>("safe");
  // The jar must be a bare file name, and the deploy directory must be absolute with no "." or
  // ".." component and no control character. Surrounding blanks are trimmed first.
  QTest::newRow("plain")                 << u"a.jar"_s            << u"/data/mdm/a/"_s         << true;
  QTest::newRow("blanks around")         << u" a.jar "_s          << u" /data/a "_s            << true;
  // Dots inside a name are allowed; only whole "." or ".." components are rejected.
  QTest::newRow("dots inside names")     << u"a..b.jar"_s         << u"/data/.cache/x..y/"_s   << true;
  QTest::newRow("jar with a path")       << u"../../../etc/passwd"_s << u"/home/mdm/portal/"_s << false;
  QTest::newRow("jar in a subdirectory") << u"lib/a.jar"_s        << u"/data/"_s               << false;
  QTest::newRow("jar is ..")             << u".."_s               << u"/data/"_s               << false;
  QTest::newRow("relative directory")    << u"a.jar"_s            << u"data/mdm/"_s            << false;
  QTest::newRow("directory with ..")     << u"a.jar"_s            << u"/data/../etc/cron.d"_s  << false;
  QTest::newRow("directory with .")      << u"a.jar"_s            << u"/data/./a"_s            << false;
  QTest::newRow("escape in directory")   << u"a.jar"_s            << u"/data/\u001B[201~"_s   << false;
  QTest::newRow("tab in jar")            << u"a\t.jar"_s          << u"/data/"_s               << false;
}
// clang-format on

// What the model says is checked before it can reach a command.
void TestCommands::safe_found_services() {
  QFETCH(QString, jar_name);
  QFETCH(QString, deploy_dir);
  QFETCH(bool, safe);
  const ServiceConfig found{u"svc"_s, jar_name, deploy_dir};
  QCOMPARE(is_safe_found_service(found), safe);
  QList<ServiceConfig> configs;
  // An unsafe record is not applied: the count is 0 and the empty list stays empty, while a safe
  // one is appended.
  QCOMPARE(apply_services_to_current_configs(configs, {found}), safe ? 1 : 0);
  QCOMPARE(configs.size(), safe ? 1 : 0);
  QVERIFY(!is_safe_found_service({u"svc\u202E"_s, u"a.jar"_s, u"/data/"_s}));  // the name shows in the log page
}

void TestCommands::matching_services_data() {
  QTest::addColumn<QString>("service_name");
  QTest::addColumn<QString>("jar_name");
  QTest::addColumn<qsizetype>("position");
  // clang-format off
  QTest::newRow("an earlier record by jar key") << "y" << "k.jar"      << qsizetype(0);
  QTest::newRow("by name")                      << "y" << "other.jar"  << qsizetype(1);
  QTest::newRow("by key across versions")       << ""  << "kelvor-cloud-k-13.2.0.0.jar" << qsizetype(0);
  QTest::newRow("nothing")                      << ""  << "none.jar"   << qsizetype(-1);
  // An empty name and jar do not match the record whose name and jar are empty; -1 means no match.
  QTest::newRow("blanks match no blank record") << ""  << ""           << qsizetype(-1);
  // clang-format on
}

void TestCommands::matching_services() {
  QFETCH(QString, service_name);
  QFETCH(QString, jar_name);
  QFETCH(qsizetype, position);
  const QList<ServiceConfig> configs = {{u"x"_s, u"kelvor-cloud-k-13.1.0.0.jar"_s, u"/a/"_s},
                                        {u"y"_s, u"y.jar"_s, u"/b/"_s},
                                        {u""_s, u""_s, u"/c/"_s}};
  QCOMPARE(find_matching_service(configs, service_name, jar_name), position);
}

void TestCommands::applying_found_services() {
  // The list starts with the 11 cloud records for 13.1.0.0.
  QList<ServiceConfig> configs = service_configs_for_mdm_version(u"rir13.1.0.0"_s);
  const QList<ServiceConfig> found = {
      {u"mdm-bus-service"_s, u"kelvor-cloud-mdm-bus-service-13.2.0.0.jar"_s, u"/data/mdm/mdm-bus"_s},
      {u" "_s, u" kelvor-cloud-portal-13.2.0.0.jar "_s, u" /data/portal/ "_s},  // by jar key, name kept
      {u""_s, u"custom-report.jar"_s, u"/opt/custom"_s},   // appended, named after the jar
      {u""_s, u"custom-report.jar"_s, u"/opt/custom2"_s},  // overwrites the appended one
      {u""_s, u"tool"_s, u"/t"_s},                         // no name, a jar without ".jar"
      {u"mdm-bus"_s, u"mdm-bus-6.1.jar"_s, u""_s},         // no directory: skipped
      {u"x"_s, u""_s, u"/x/"_s},                           // no jar: skipped
  };
  // Seven found records, two skipped, give 5 applied, and the overwrite of the appended
  // custom-report counts as one of them. Only custom-report and tool are new, so the list grows
  // from 11 to 13.
  QCOMPARE(apply_services_to_current_configs(configs, found), 5);
  QCOMPARE(configs.size(), 13);
  // Matched by the jar key portal: the record keeps its name, takes the trimmed jar, and gets the
  // trimmed directory with a trailing slash.
  QCOMPARE(configs[0],
           (ServiceConfig{u"portal"_s, u"kelvor-cloud-portal-13.2.0.0.jar"_s, u"/data/portal/"_s}));
  QCOMPARE(configs[7], (ServiceConfig{u"mdm-bus-service"_s, u"kelvor-cloud-mdm-bus-service-13.2.0.0.jar"_s,
                                      u"/data/mdm/mdm-bus/"_s}));
  QCOMPARE(configs[1], service_configs_for_mdm_version(u"rir13.1.0.0"_s)[1]);  // untouched
  // The second custom-report matches the first by jar key and replaces its directory. The name
  // comes from the jar without ".jar".
  QCOMPARE(configs[11], (ServiceConfig{u"custom-report"_s, u"custom-report.jar"_s, u"/opt/custom2/"_s}));
  // A jar without ".jar" gives its whole text as the name.
  QCOMPARE(configs[12], (ServiceConfig{u"tool"_s, u"tool"_s, u"/t/"_s}));

  QList<ServiceConfig> empty;
  QCOMPARE(apply_services_to_current_configs(empty, {}), 0);
  QVERIFY(empty.isEmpty());
}

// Creates no QApplication. The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_APPLESS_MAIN(TestCommands)
#include "test_commands.moc"
