// Recognition without the network over realistic listings, and the masking of secrets in what
// is sent to the chat service.
#include <QtTest>
#include <boost/json.hpp>

#include "ai_assistant/local_recognition.h"
#include "ai_assistant/secret_masking.h"
#include "common/json_text.h"

using namespace opsdesk;
using namespace Qt::Literals::StringLiterals;

namespace {

// The written JSON form of a result, to compare results as readable text.
QString written(const AIResult& result) { return utf8_text(json_written_form(ai_result_to_json(result))); }
// Parses an expected fixture and writes it back through the same writer as the results, so
// fixtures can keep one service per line and still compare equal to the canonical text.
QString written(const char* json) {
  QString fault;
  const std::optional<boost::json::value> value = parse_json(json, fault);
  if (!value) qFatal("%s", qPrintable(fault));
  return utf8_text(json_written_form(*value));
}

// The grep line at the end names no jar and must not produce a service.
const char* const kCleanRir13 =
    R"(mdm       2101     1  2 Jul12 ?        01:02:03 /usr/local/jdk1.8/bin/java -Xms1g -Xmx2g -jar /home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar --spring.profiles.active=prod
mdm       2102     1  1 Jul12 ?        00:40:11 /usr/local/jdk1.8/bin/java -Xms512m -jar /home/mdm/identity/kelvor-cloud-identity-13.2.0.0.jar
mdm       2103     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/shared/kelvor-cloud-shared-service-13.2.0.0.jar
mdm       2104     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/rp-vz/kelvor-cloud-rp-vz-service-13.2.0.0.jar
mdm       2105     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/blob/kelvor-cloud-blob-service-13.2.0.0.jar
mdm       2106     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/router/kelvor-cloud-router-13.2.0.0.jar
mdm       2107     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/txn/kelvor-cloud-txn-service-13.2.0.0.jar
mdm       2108     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -Dfile.encoding=UTF-8 -jar /home/mdm/mdm-bus/kelvor-cloud-mdm-bus-service-13.2.0.0.jar
mdm       2109     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/mdm-schema/kelvor-cloud-mdm-schema-service-zelt-13.2.0.0.jar
mdm       2110     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/mdm-audit/kelvor-cloud-mdm-audit-service-13.2.0.0.jar
mdm       2111     1  1 Jul12 ?        00:20:11 /usr/local/jdk1.8/bin/java -jar /home/mdm/cron-task/kelvor-cloud-cron-task-service-13.2.0.0.jar
root     31337 31000  0 10:15 pts/0    00:00:00 grep --color=auto kelvor
)";

// Only names ending in .jar count: the dated backup copy of p-flow and startAll.sh are left out,
// which gives twelve services.
const char* const kMdm9Directory = R"([mdm@app01 ~]$ ls -l /u02/jars/
total 912344
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-bus-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-hub-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-numbering-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-plugin-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-purge-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-runtime-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-search-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-stats-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 mdm-webapp-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 p-desk-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 p-flow-6.1.jar
-rwxr-xr-x 1 mdm mdm 70211234 Jan  1 10:00 p-flow-6.1.jar.20260101
-rwxr-xr-x 1 mdm mdm 70211234 Mar  3  2024 p-kernel-6.1.jar
-rwxr-xr-x 1 mdm mdm     2311 Mar  3  2024 startAll.sh
)";

// A portal copy under bak, an older router and a find error line exercise duplicates, non-standard
// directories and version spread.
const char* const kMixedVersions = R"($ find /home/mdm /opt -name '*.jar'
/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar
/home/mdm/portal/bak/kelvor-cloud-portal-13.1.0.0.jar
/home/mdm/router/kelvor-cloud-router-13.1.0.0.jar
/home/mdm/txn/kelvor-cloud-txn-service-13.2.0.0.jar
find: '/opt/secure': Permission denied
)";

const char* const kCustomised =
    R"(USER       PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND
mdm       4242  3.1 12.0 812345 456789 ?       Sl   Jul12  90:01 java -Xmx2g -javaagent:/opt/apm/agent.jar -jar /data/mdm/portal/kelvor-cloud-portal-zelt-13.2.0.0.jar
mdm       4243  0.5  4.0 512345 156789 ?       Sl   Jul12  10:01 java -jar "/data/mdm/mdm-bus/kelvor-cloud-mdm-bus-service-13.2.0.0-hotfix2.jar"
mdm       4244  0.1  1.0 212345  56789 ?       Sl   Jul12   1:01 /usr/bin/java -cp /opt/report/customer-report-1.0.jar:/opt/report/lib/* com.customer.Report
$ ls
custom-sync.jar  p-flow-6.1.jar
)";

// CR LF endings, two jars on one line, a jar with no version, and a symlink line naming the same
// txn jar twice, which still yields one service.
const char* const kWindowsPasted =
    "kelvor-cloud-portal-12.1.0.jar  kelvor-cloud-identity-12.1.0.jar\r\n"
    "kelvor-cloud-router.jar\r\n"
    "startAll.sh  stopAll.sh\r\n"
    "\r\n"
    "/home/mdm/txn:\r\n"
    "lrwxrwxrwx 1 mdm mdm 40 Jul 13 09:00 kelvor-cloud-txn-service-12.1.0.jar -> /nfs/share/kelvor-cloud-txn-service-12.1.0.jar\r\n";

// Login banner, prompts, a grep line and non-jar names only, so no service is found.
const char* const kNoise = R"(Last login: Mon Jul 13 09:00:01 2026 from 10.0.0.8
[root@app01 ~]# ps -ef | grep kelvor
root     31337 31000  0 10:15 pts/0    00:00:00 grep --color=auto kelvor
[root@app01 ~]# ls /home/mdm
startAll.sh  logs  portal.bak
)";

// What each listing gives; one service per line.
const char* const kExpectedCleanRir13 = R"({
 "detected_mdm_version": "RIR13",
 "detected_jar_version": "13.2.0.0",
 "summary": "本地识别到 11 个服务，其中定制 0 个，缺失标准服务 0 个。",
 "services": [
  {"service_name": "portal", "jar_name": "kelvor-cloud-portal-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/portal/", "is_custom": false, "risk": ""},
  {"service_name": "identity", "jar_name": "kelvor-cloud-identity-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/identity/", "is_custom": false, "risk": ""},
  {"service_name": "shared-service", "jar_name": "kelvor-cloud-shared-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/shared/", "is_custom": false, "risk": ""},
  {"service_name": "rp-vz-service", "jar_name": "kelvor-cloud-rp-vz-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/rp-vz/", "is_custom": false, "risk": ""},
  {"service_name": "blob-service", "jar_name": "kelvor-cloud-blob-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/blob/", "is_custom": false, "risk": ""},
  {"service_name": "router", "jar_name": "kelvor-cloud-router-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/router/", "is_custom": false, "risk": ""},
  {"service_name": "txn-service", "jar_name": "kelvor-cloud-txn-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/txn/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-bus-service", "jar_name": "kelvor-cloud-mdm-bus-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/mdm-bus/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-schema-service-zelt", "jar_name": "kelvor-cloud-mdm-schema-service-zelt-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/mdm-schema/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-audit-service", "jar_name": "kelvor-cloud-mdm-audit-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/mdm-audit/", "is_custom": false, "risk": ""},
  {"service_name": "cron-task-service", "jar_name": "kelvor-cloud-cron-task-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/cron-task/", "is_custom": false, "risk": ""}
 ],
 "missing_standard_services": [],
 "extra_custom_services": [],
 "version_conflicts": [],
 "risks": []
})";

// MDM9 service names keep their version suffix, so the missing standard service is reported as
// mdm-jobs-6.1. The project version V9.5 raises no conflict.
const char* const kExpectedMdm9 = R"({
 "detected_mdm_version": "MDM9",
 "detected_jar_version": "6.1",
 "summary": "本地识别到 12 个服务，其中定制 0 个，缺失标准服务 1 个。",
 "services": [
  {"service_name": "mdm-bus-6.1", "jar_name": "mdm-bus-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-hub-6.1", "jar_name": "mdm-hub-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-numbering-6.1", "jar_name": "mdm-numbering-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-plugin-6.1", "jar_name": "mdm-plugin-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-purge-6.1", "jar_name": "mdm-purge-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-runtime-6.1", "jar_name": "mdm-runtime-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-search-6.1", "jar_name": "mdm-search-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-stats-6.1", "jar_name": "mdm-stats-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "mdm-webapp-6.1", "jar_name": "mdm-webapp-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "p-desk-6.1", "jar_name": "p-desk-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "p-flow-6.1", "jar_name": "p-flow-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""},
  {"service_name": "p-kernel-6.1", "jar_name": "p-kernel-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""}
 ],
 "missing_standard_services": ["mdm-jobs-6.1"],
 "extra_custom_services": [],
 "version_conflicts": [],
 "risks": []
})";

const char* const kExpectedMixed = R"({
 "detected_mdm_version": "RIR13",
 "detected_jar_version": "13.2.0.0",
 "summary": "本地识别到 4 个服务，其中定制 0 个，缺失标准服务 8 个。",
 "services": [
  {"service_name": "portal", "jar_name": "kelvor-cloud-portal-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/portal/", "is_custom": false, "risk": "同一服务出现 2 份"},
  {"service_name": "portal", "jar_name": "kelvor-cloud-portal-13.1.0.0.jar", "jar_version": "13.1.0.0", "deploy_dir": "/home/mdm/portal/bak/", "is_custom": false, "risk": "不在标准目录 /home/mdm/portal/ 下；同一服务出现 2 份"},
  {"service_name": "router", "jar_name": "kelvor-cloud-router-13.1.0.0.jar", "jar_version": "13.1.0.0", "deploy_dir": "/home/mdm/router/", "is_custom": false, "risk": ""},
  {"service_name": "txn-service", "jar_name": "kelvor-cloud-txn-service-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/home/mdm/txn/", "is_custom": false, "risk": ""}
 ],
 "missing_standard_services": ["identity", "shared-service", "rp-vz-service", "blob-service", "mdm-bus-service", "mdm-schema-service-zelt", "mdm-audit-service", "cron-task-service"],
 "extra_custom_services": [],
 "version_conflicts": ["portal、router 的 jar 版本 13.1.0.0 与项目 MDM 版本「rir13.2.0.0」的 13.2.0.0 不一致"],
 "risks": ["服务 portal 出现 2 份：/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar、/home/mdm/portal/bak/kelvor-cloud-portal-13.1.0.0.jar"]
})";


// portal-zelt is custom, unlike mdm-schema-service-zelt, so portal still counts as missing. The
// hotfix2 suffix is removed from the name and version but reported. custom-sync has no directory
// and is flagged. p-flow gets /u02/jars/ with no path in the listing, and mixing MDM9 with cloud
// jars adds a risk while detection stays RIR13.
const char* const kExpectedCustomised = R"({
 "detected_mdm_version": "RIR13",
 "detected_jar_version": "13.2.0.0",
 "summary": "本地识别到 5 个服务，其中定制 4 个，缺失标准服务 10 个。",
 "services": [
  {"service_name": "portal-zelt", "jar_name": "kelvor-cloud-portal-zelt-13.2.0.0.jar", "jar_version": "13.2.0.0", "deploy_dir": "/data/mdm/portal/", "is_custom": true, "risk": "不在标准目录 /home/mdm/portal/ 下"},
  {"service_name": "mdm-bus-service", "jar_name": "kelvor-cloud-mdm-bus-service-13.2.0.0-hotfix2.jar", "jar_version": "13.2.0.0", "deploy_dir": "/data/mdm/mdm-bus/", "is_custom": true, "risk": "jar 名带有定制后缀「hotfix2」；不在标准目录 /home/mdm/mdm-bus/ 下"},
  {"service_name": "customer-report-1.0", "jar_name": "customer-report-1.0.jar", "jar_version": "1.0", "deploy_dir": "/opt/report/", "is_custom": true, "risk": ""},
  {"service_name": "custom-sync", "jar_name": "custom-sync.jar", "jar_version": "", "deploy_dir": "", "is_custom": true, "risk": "未能确定部署目录"},
  {"service_name": "p-flow-6.1", "jar_name": "p-flow-6.1.jar", "jar_version": "6.1", "deploy_dir": "/u02/jars/", "is_custom": false, "risk": ""}
 ],
 "missing_standard_services": ["portal", "identity", "shared-service", "rp-vz-service", "blob-service", "router", "txn-service", "mdm-schema-service-zelt", "mdm-audit-service", "cron-task-service"],
 "extra_custom_services": ["portal-zelt", "mdm-bus-service（定制后缀 hotfix2）", "customer-report-1.0", "custom-sync"],
 "version_conflicts": [],
 "risks": ["列表中同时有 MDM9 与 MDM12/RIR13 的 jar，请确认是否来自同一台服务器", "无法确定部署目录，应用识别目录时将跳过：custom-sync.jar"]
})";

// The 12.x jars make the listing MDM12. The versionless router still gets its standard directory
// plus a risk, and the project version "MDM 9" is reported as a conflict.
const char* const kExpectedWindows = R"({
 "detected_mdm_version": "MDM12",
 "detected_jar_version": "12.1.0",
 "summary": "本地识别到 4 个服务，其中定制 0 个，缺失标准服务 7 个。",
 "services": [
  {"service_name": "portal", "jar_name": "kelvor-cloud-portal-12.1.0.jar", "jar_version": "12.1.0", "deploy_dir": "/home/mdm/portal/", "is_custom": false, "risk": ""},
  {"service_name": "identity", "jar_name": "kelvor-cloud-identity-12.1.0.jar", "jar_version": "12.1.0", "deploy_dir": "/home/mdm/identity/", "is_custom": false, "risk": ""},
  {"service_name": "router", "jar_name": "kelvor-cloud-router.jar", "jar_version": "", "deploy_dir": "/home/mdm/router/", "is_custom": false, "risk": "jar 名中没有完整的版本号"},
  {"service_name": "txn-service", "jar_name": "kelvor-cloud-txn-service-12.1.0.jar", "jar_version": "12.1.0", "deploy_dir": "/home/mdm/txn/", "is_custom": false, "risk": ""}
 ],
 "missing_standard_services": ["shared-service", "rp-vz-service", "blob-service", "mdm-bus-service", "mdm-schema-service-zelt", "mdm-audit-service", "cron-task-service"],
 "extra_custom_services": [],
 "version_conflicts": ["项目 MDM 版本「MDM 9」为 MDM9，列表中却是 MDM12 的 jar"],
 "risks": []
})";

// With no jar found, the version is "unknown", the jar version is empty, and the summary says so
// instead of giving counts.
const char* const kExpectedNoise = R"({
 "detected_mdm_version": "unknown",
 "detected_jar_version": "",
 "summary": "本地规则没有在输入中找到 jar 服务。",
 "services": [],
 "missing_standard_services": [],
 "extra_custom_services": [],
 "version_conflicts": [],
 "risks": []
})";

}  // namespace

// Runs each realistic listing through local recognition and compares the written results, then
// checks secret masking line by line.
class LocalRecognitionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
// clang-format off
  void listings_data() {
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("project_version");
    QTest::addColumn<QString>("expected");
    // Each expected fixture goes through written() so that both sides are canonical text.
    QTest::newRow("clean RIR13, ps -ef") << QString::fromUtf8(kCleanRir13) << u"rir13.2.0.0"_s << written(kExpectedCleanRir13);
    QTest::newRow("MDM9 directory, ls -l") << QString::fromUtf8(kMdm9Directory) << u"V9.5"_s << written(kExpectedMdm9);
    QTest::newRow("mixed versions, find") << QString::fromUtf8(kMixedVersions) << u"rir13.2.0.0"_s << written(kExpectedMixed);
    // Without a project version, the conflict compares against the version of the remaining
    // services, and only that one line of the expected text changes.
    QTest::newRow("mixed versions, no project version") << QString::fromUtf8(kMixedVersions) << QString()
        << written(kExpectedMixed).replace(u"portal、router 的 jar 版本 13.1.0.0 与项目 MDM 版本「rir13.2.0.0」的 13.2.0.0 不一致"_s,
                                           u"portal、router 的 jar 版本为 13.1.0.0，其余服务为 13.2.0.0"_s);
    QTest::newRow("customised, ps aux") << QString::fromUtf8(kCustomised) << u"RIR13"_s << written(kExpectedCustomised);
    QTest::newRow("Windows-pasted, CR LF") << QString::fromUtf8(kWindowsPasted) << u"MDM 9"_s << written(kExpectedWindows);
    QTest::newRow("noise only") << QString::fromUtf8(kNoise) << u"rir13.2.0.0"_s << written(kExpectedNoise);
  }
// clang-format on

  void listings() {
    QFETCH(QString, listing);
    QFETCH(QString, project_version);
    QFETCH(QString, expected);
    // Comparing written text, not AIResult values, makes a failing row show a readable difference.
    QCOMPARE(written(recognize_services_locally(listing, project_version)), expected);
  }

// clang-format off
  void masking_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    // The number of values that mask_secrets reports replacing on the line.
    QTest::addColumn<int>("masked");
    // The value after a password-like key is replaced by six asterisks up to the next blank.
    QTest::newRow("JVM property") << u"java -Dspring.datasource.password=S3cr3t! -jar /home/mdm/portal/a.jar"_s << u"java -Dspring.datasource.password=****** -jar /home/mdm/portal/a.jar"_s << 1;
    // The value may hold @ and :, and the following non-secret option is left untouched.
    QTest::newRow("program option with =") << u"java -jar a.jar --db.password=p@ss:w0rd --server.port=8080"_s << u"java -jar a.jar --db.password=****** --server.port=8080"_s << 1;
    // A blank-separated value after an option is also masked.
    QTest::newRow("program option with a blank") << u"app --password hunter2 --user admin"_s << u"app --password ****** --user admin"_s << 1;
    // When the next token is itself an option, there is no value, so nothing is masked or counted.
    QTest::newRow("option followed by another option") << u"app --token --verbose"_s << u"app --token --verbose"_s << 0;
    QTest::newRow("YAML-like colon") << u"  password: hunter2"_s << u"  password: ******"_s << 1;
    // Blanks around = are kept, and only the value changes.
    QTest::newRow("properties with blanks") << u"db.password = hunter2"_s << u"db.password = ******"_s << 1;
    // PASSWD, API_KEY, ACCESS_KEY and ACCESSKEY names are masked, while PATH is left alone, which
    // gives a count of 4.
    QTest::newRow("environment assignments") << u"DB_PASSWD=abc API_KEY=k-123 ACCESS_KEY=AKIA1 OSS_ACCESSKEY=x PATH=/usr/bin"_s << u"DB_PASSWD=****** API_KEY=****** ACCESS_KEY=****** OSS_ACCESSKEY=****** PATH=/usr/bin"_s << 4;
    // Quotes stay in place and the whole quoted value, blanks included, becomes six asterisks.
    QTest::newRow("quoted values keep their quotes") << u"export APP_SECRET=\"a b c\" REDIS_PWD='x y'"_s << u"export APP_SECRET=\"******\" REDIS_PWD='******'"_s << 2;
    QTest::newRow("other names") << u"-Djwt.token=t1 -Dapi-key=k1 -Dapikey=k2 -Dcloud.credential=c1 -DclientSecret=s1"_s << u"-Djwt.token=****** -Dapi-key=****** -Dapikey=****** -Dcloud.credential=****** -DclientSecret=******"_s << 5;
    // In a JDBC query the value stops at ';' as well as '&', so "Pa;ss" keeps ";ss".
    QTest::newRow("JDBC query") << u"--url=jdbc:mysql://db:3306/mdm?user=mdm&password=Pa;ss&useSSL=false"_s << u"--url=jdbc:mysql://db:3306/mdm?user=mdm&password=******;ss&useSSL=false"_s << 1;
    QTest::newRow("JDBC semicolons") << u"jdbc:sqlserver://db:1433;databaseName=mdm;user=sa;password=Str0ng;encrypt=true"_s << u"jdbc:sqlserver://db:1433;databaseName=mdm;user=sa;password=******;encrypt=true"_s << 1;
    // The password part of URL user information is masked, even with an empty user name.
    QTest::newRow("user information") << u"-Dspring.redis.url=redis://:r3d1s@cache:6379 amqp://mdm:rabbit@mq/vhost"_s << u"-Dspring.redis.url=redis://:******@cache:6379 amqp://mdm:******@mq/vhost"_s << 2;
    QTest::newRow("case does not matter") << u"-DPassword=X --Secret-Token=Y"_s << u"-DPassword=****** --Secret-Token=******"_s << 2;
    // Empty values, values already masked and ${...} placeholders are neither changed nor counted.
    QTest::newRow("empty, masked or placeholder values") << u"-Dpassword= DB_PASSWORD=****** --token=${TOKEN}"_s << u"-Dpassword= DB_PASSWORD=****** --token=${TOKEN}"_s << 0;
    // PWD and OLDPWD hold directories, so they are not treated as password names.
    QTest::newRow("working directories are not passwords") << u"PWD=/home/mdm OLDPWD=/root"_s << u"PWD=/home/mdm OLDPWD=/root"_s << 0;
    // Secret-like words inside paths, or with no assigned value, are not masked.
    QTest::newRow("paths and plain words") << u"/home/mdm/secret/kelvor-cloud-portal-13.2.0.0.jar tokens passwords"_s << u"/home/mdm/secret/kelvor-cloud-portal-13.2.0.0.jar tokens passwords"_s << 0;
    // The value ends before CR or LF, so both CR LF and LF line endings survive the masking.
    QTest::newRow("lines stay lines") << u"a --password=x\r\nb password=y\nc"_s << u"a --password=******\r\nb password=******\nc"_s << 2;
  }
// clang-format on
  void masking() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(int, masked);
    // The result carries the masked text and the count of replacements, and both are checked.
    const MaskedText result = mask_secrets(line);
    QCOMPARE(result.text, expected);
    QCOMPARE(result.masked, masked);
  }
};

// QTEST_MAIN creates the application object that matches the Qt modules linked into the test.
QTEST_MAIN(LocalRecognitionTest)
#include "test_local_recognition.moc"
