// Normalisation of the model's answers, the user messages and the prompts' fixed tables.
#include <QtTest>
#include <boost/json.hpp>

#include "ai_assistant/chat_answer.h"
#include "ai_assistant/deepseek_client.h"
#include "ai_printing.h"
#include "commands/service_config.h"
#include "common/json_text.h"

using namespace opsdesk;
namespace json = boost::json;

namespace {

// A model's answer read as the client reads it.
json::value answer_of(const QByteArray& text) {
  // A parse failure stops the whole test run through qFatal instead of failing one row, so every
  // fixture must be text that chat::parse_content accepts.
  QString fault;
  const std::optional<json::value> value = chat::parse_content(QString::fromUtf8(text), fault);
  if (!value) qFatal("%s", qPrintable(fault));
  return *value;
}
// as_object throws if the parsed answer is not a JSON object, so callers pass only object
// fixtures.
json::object object_of(const char* text) { return answer_of(text).as_object(); }

// The one service that an answer with a single `services` element yields.
RecognizedService service_of(const json::object& element) {
  // Wraps the single element as {"services": [element]} so that each rule can be checked through
  // the public normaliser alone.
  const AIResult result = normalize_ai_result(json::object{{"services", json::array{element}}});
  // An element that the normaliser drops, such as a non-object like 42 or null, leaves services
  // empty and ends the run here instead of reaching a comparison.
  if (result.services.size() != 1) qFatal("expected one service");
  return result.services.front();
}

}  // namespace

// Checks how the answers are normalised with table-driven rows. Each _data slot adds columns and
// rows, and the slot of the same name without _data fetches them and makes one comparison per row.
class AIResultsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
// clang-format off
  void standard_deploy_dir_data() {
    QTest::addColumn<QString>("service_name");
    QTest::addColumn<QString>("jar_name");
    QTest::addColumn<QString>("expected");
    // A known service name decides the directory on its own, so the jar name is ignored here.
    QTest::newRow("by name") << "portal" << "anything.jar" << "/home/mdm/portal/";
    // The name is trimmed before the lookup, and the table maps txn-service to the short directory
    // txn, not to its full name.
    QTest::newRow("name trimmed") << " txn-service\t" << "" << "/home/mdm/txn/";
    // With no known name, the jar's prefix is stripped and the service part, mdm-bus-service, is
    // looked up, which gives the short directory mdm-bus.
    QTest::newRow("by jar") << "bus" << "kelvor-cloud-mdm-bus-service-13.2.0.0.jar" << "/home/mdm/mdm-bus/";
    // A suffixed service such as mdm-schema-service-zelt is itself an entry in the table, so it
    // still resolves through the jar.
    QTest::newRow("custom service by jar") << "" << "kelvor-cloud-mdm-schema-service-zelt-13.2.0.0.jar" << "/home/mdm/mdm-schema/";
    // "Portal" misses the name lookup because the lookup is case-sensitive, and the jar then
    // supplies the directory.
    QTest::newRow("name is case-sensitive, jar decides") << "Portal" << "kelvor-cloud-portal-13.2.0.0.jar" << "/home/mdm/portal/";
    // With neither lookup matching, the result is an empty string, not a guessed path.
    QTest::newRow("name is case-sensitive") << "Portal" << "" << "";
    // The service part must be followed by a hyphen in the jar name, so a jar with no version
    // gives no directory here.
    QTest::newRow("jar prefix needs the hyphen") << "" << "kelvor-cloud-portal.jar" << "";
    // Jars without the cloud prefix get no standard directory, even when the name looks like a
    // known short directory.
    QTest::newRow("MDM9 jar") << "mdm-bus" << "mdm-bus-6.1.jar" << "";
    // Unlike the service name, the jar name is not trimmed, so a leading blank defeats the prefix
    // match.
    QTest::newRow("jar not trimmed") << "" << " kelvor-cloud-portal-13.2.0.0.jar" << "";
  }
// clang-format on
  void standard_deploy_dir() {
    QFETCH(QString, service_name);
    QFETCH(QString, jar_name);
    QFETCH(QString, expected);
    QCOMPARE(opsdesk::standard_deploy_dir(service_name, jar_name), expected);
  }

// clang-format off
  void deploy_dir_rule_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("expected");
    // A directory without a trailing slash gets exactly one slash appended.
    QTest::newRow("slash appended") << QByteArray("{\"deploy_dir\": \"/data/mdm/mdm-bus\"}") << "/data/mdm/mdm-bus/";
    // The value is trimmed first, and an existing trailing slash is not doubled.
    QTest::newRow("slash kept") << QByteArray("{\"deploy_dir\": \" /data/mdm/mdm-bus/ \"}") << "/data/mdm/mdm-bus/";
    // A non-empty deploy_dir always wins, even when the service name has a standard directory.
    QTest::newRow("real directory wins over the standard one") << QByteArray("{\"service_name\": \"portal\", \"deploy_dir\": \"/opt/p\"}") << "/opt/p/";
    QTest::newRow("absent: standard by name") << QByteArray("{\"service_name\": \"portal\"}") << "/home/mdm/portal/";
    // A blank deploy_dir counts as absent, and the service name is trimmed before the standard
    // lookup.
    QTest::newRow("blank: standard by name") << QByteArray("{\"service_name\": \" portal \", \"deploy_dir\": \" \\t \"}") << "/home/mdm/portal/";
    // A null deploy_dir also falls back, here through the jar because there is no service name.
    QTest::newRow("null: standard by jar") << QByteArray("{\"jar_name\": \"kelvor-cloud-router-13.2.0.0.jar\", \"deploy_dir\": null}") << "/home/mdm/router/";
    // The untrimmed jar name misses the prefix match, so the result stays empty.
    QTest::newRow("jar matched untrimmed") << QByteArray("{\"jar_name\": \" kelvor-cloud-router-13.2.0.0.jar\"}") << "";
    // When no directory is found, no slash is appended, so an empty result stays distinguishable
    // from the root.
    QTest::newRow("MDM9 jar: stays empty, no slash") << QByteArray("{\"jar_name\": \"mdm-bus-6.1.jar\"}") << "";
    // Backslashes and blanks are kept as they are; only the trailing slash is added.
    QTest::newRow("otherwise unchanged") << QByteArray("{\"deploy_dir\": \"jars\\\\old dir\"}") << "jars\\old dir/";
    // A non-string value is written as JSON text before the slash rule applies, so 42 becomes
    // "42/".
    QTest::newRow("number as text") << QByteArray("{\"deploy_dir\": 42}") << "42/";
  }
// clang-format on
  void deploy_dir_rule() {
    QFETCH(QByteArray, element);
    QFETCH(QString, expected);
    QCOMPARE(service_of(object_of(element.constData())).deploy_dir, expected);
  }

// clang-format off
  void truth_rule_data() {
    QTest::addColumn<QByteArray>("value");  // empty: member absent
    QTest::addColumn<bool>("expected");
    // An absent is_custom reads as false.
    QTest::newRow("absent") << QByteArray() << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    // Null, numeric zero, the empty string, the empty array and the empty object are the false
    // values. Everything else below is true.
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("0.0") << QByteArray("0.0") << false;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0.5") << QByteArray("0.5") << true;
    // The largest unsigned 64-bit value still counts as a non-zero number.
    QTest::newRow("huge") << QByteArray("18446744073709551615") << true;
    // A zero written with a sign, a fraction and a huge exponent is still zero.
    QTest::newRow("zero written long") << QByteArray("-0.000E+400") << false;
    // 1e-400 underflows to 0 as a double yet reads as true, so the zero check cannot rest on
    // converting the number to a double.
    QTest::newRow("tiny but not zero") << QByteArray("1e-400") << true;
    QTest::newRow("empty text") << QByteArray("\"\"") << false;
    // Any non-empty text is true, even "false" and "0", and the text is not trimmed first, as the
    // blank row shows.
    QTest::newRow("text false") << QByteArray("\"false\"") << true;
    QTest::newRow("text 0") << QByteArray("\"0\"") << true;
    QTest::newRow("blank text") << QByteArray("\" \"") << true;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    // An array or object is true when it has members, whatever those members hold.
    QTest::newRow("array") << QByteArray("[0]") << true;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("object") << QByteArray("{\"a\": false}") << true;
  }
// clang-format on
  void truth_rule() {
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    // An empty value column stands for the member being absent, so the element is just {}.
    const QByteArray element = value.isEmpty() ? QByteArray("{}") : "{\"is_custom\": " + value + "}";
    QCOMPARE(service_of(object_of(element.constData())).is_custom, expected);
  }

// clang-format off
  void string_list_rule_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("expected");
    // Each text is trimmed, including the ideographic space U+3000, and texts that are empty after
    // trimming are dropped.
    QTest::newRow("texts trimmed, blanks dropped") << QByteArray("[\" a \", \"\", \" \\n \", \"\\u3000b\\u3000\"]") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Null elements are dropped, and the other non-text elements become their compact JSON text,
    // with no blanks after commas or colons.
    QTest::newRow("other values as text")
        << QByteArray("[null, 3, 2.5, true, [1, \"x\"], {\"k\": \"v\"}]")
        << QStringList{QStringLiteral("3"), QStringLiteral("2.5"), QStringLiteral("true"),
                       QStringLiteral("[1,\"x\"]"), QStringLiteral("{\"k\":\"v\"}")};
    // Numbers keep the digits they were written with, even 1e400 and 2^64, which overflow a double
    // and an unsigned 64-bit integer. This only works because the parser behind answer_of keeps
    // each number's written form, nested values included.
    QTest::newRow("numbers keep their digits")
        << QByteArray("[140e300, 1e400, -0.10, 1E+2, 18446744073709551616, [1.50, {\"a\": -0}]]")
        << QStringList{QStringLiteral("140e300"), QStringLiteral("1e400"), QStringLiteral("-0.10"),
                       QStringLiteral("1E+2"), QStringLiteral("18446744073709551616"),
                       QStringLiteral("[1.50,{\"a\":-0}]")};
    // Anything other than an array, including a single text, gives an empty list rather than a
    // one-element list.
    QTest::newRow("text") << QByteArray("\"risk\"") << QStringList();
    QTest::newRow("object") << QByteArray("{\"a\": \"b\"}") << QStringList();
    QTest::newRow("null") << QByteArray("null") << QStringList();
    QTest::newRow("empty") << QByteArray("[]") << QStringList();
  }
// clang-format on
  void string_list_rule() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, expected);
    QCOMPARE(string_list(answer_of(value)), expected);
  }

  void normalize_full_answer() {
    // The fixture mixes valid, odd and non-object elements to check the whole answer in one pass.
    const json::object answer = object_of(
        "{\n"
        "      \"detected_mdm_version\": \" RIR13 \",\n"
        "      \"detected_jar_version\": \"13.2.0.0\",\n"
        "      \"summary\": \"识别到 2 个服务\",\n"
        "      \"services\": [\n"
        "        \"kelvor-cloud-portal-13.2.0.0.jar\",\n"
        "        {\"service_name\": \" portal \", \"jar_name\": \" kelvor-cloud-portal-13.2.0.0.jar \", "
        "\"jar_version\": \"13.2.0.0\",\n"
        "         \"deploy_dir\": \"\", \"is_custom\": false, \"risk\": \" \", \"port\": 8080},\n"
        "        42,\n"
        "        null,\n"
        "        {\"service_name\": \"mdm-bus-service-zelt\", \"jar_name\": "
        "\"kelvor-cloud-mdm-bus-service-zelt-13.2.0.0.jar\",\n"
        "         \"jar_version\": 13.2, \"deploy_dir\": \"/data/mdm/mdm-bus\", \"is_custom\": \"true\", "
        "\"risk\": \"定制服务\"},\n"
        "        [\"not\", \"an\", \"object\"]\n"
        "      ],\n"
        "      \"missing_standard_services\": [\"identity\", \" \"],\n"
        "      \"extra_custom_services\": [\"mdm-bus-service-zelt\"],\n"
        "      \"version_conflicts\": \"none\",\n"
        "      \"risks\": [\" 版本不一致 \", \"\"],\n"
        "      \"confidence\": 0.9\n"
        "    }");
    // Four of the six services elements are dropped because they are not objects, and so is the
    // bare jar string. Portal's empty deploy_dir falls back to /home/mdm/portal/ and its blank
    // risk becomes empty. The number 13.2 becomes the text "13.2", the text "true" makes is_custom
    // true, and the extra port member is ignored.
    AIResult expected;
    expected.detected_mdm_version = QStringLiteral("RIR13");
    expected.detected_jar_version = QStringLiteral("13.2.0.0");
    expected.summary = QStringLiteral("识别到 2 个服务");
    expected.services = {
        {QStringLiteral("portal"), QStringLiteral("kelvor-cloud-portal-13.2.0.0.jar"),
         QStringLiteral("13.2.0.0"), QStringLiteral("/home/mdm/portal/"), false, QString()},
        {QStringLiteral("mdm-bus-service-zelt"),
         QStringLiteral("kelvor-cloud-mdm-bus-service-zelt-13.2.0.0.jar"), QStringLiteral("13.2"),
         QStringLiteral("/data/mdm/mdm-bus/"), true, QStringLiteral("定制服务")},
    };
    // The blank list entry is dropped, version_conflicts given as a string becomes an empty list,
    // and confidence is not carried over.
    expected.missing_standard_services = {QStringLiteral("identity")};
    expected.extra_custom_services = {QStringLiteral("mdm-bus-service-zelt")};
    expected.risks = {QStringLiteral("版本不一致")};
    QCOMPARE(normalize_ai_result(answer), expected);
  }

// clang-format off
  void normalize_odd_shapes_data() {
    QTest::addColumn<QByteArray>("answer");
    // Every row must normalise to a default-constructed AIResult.
    QTest::newRow("empty object") << QByteArray("{}");
    // A services object is not wrapped into a one-element list; it yields no services.
    QTest::newRow("services an object") << QByteArray("{\"services\": {\"service_name\": \"portal\"}}");
    QTest::newRow("services of scalars") << QByteArray("{\"services\": [\"portal\", 1, null, true]}");
    // Null members give empty fields and lists, not the text "null".
    QTest::newRow("nulls everywhere") << QByteArray(
        "{\"detected_mdm_version\": null, \"summary\": null, \"services\": null, \"risks\": null}");
  }
// clang-format on
  void normalize_odd_shapes() {
    QFETCH(QByteArray, answer);
    QCOMPARE(normalize_ai_result(object_of(answer.constData())), AIResult());
  }

  void result_as_json() {
    AIResult result;
    result.detected_mdm_version = QStringLiteral("MDM12");
    result.summary = QStringLiteral("两个服务");
    // The braced values follow the field order seen in the written form: name, jar, version,
    // directory, custom flag, risk.
    result.services = {{QStringLiteral("portal"), QStringLiteral("kelvor-cloud-portal-12.0.jar"),
                        QStringLiteral("12.0"), QStringLiteral("/home/mdm/portal/"), false, QString()},
                       {QStringLiteral("x"), QStringLiteral("x.jar"), QString(), QString(), true,
                        QStringLiteral("未知\"服务\"")}};
    result.risks = {QStringLiteral("r1"), QStringLiteral("r2")};
    // Keys come out in a fixed order with two-space indentation, empty lists as [], non-ASCII text
    // written as is, and inner quotes escaped.
    const char* const expected =
        "{\n"
        "  \"detected_mdm_version\": \"MDM12\",\n"
        "  \"detected_jar_version\": \"\",\n"
        "  \"summary\": \"两个服务\",\n"
        "  \"services\": [\n"
        "    {\n"
        "      \"service_name\": \"portal\",\n"
        "      \"jar_name\": \"kelvor-cloud-portal-12.0.jar\",\n"
        "      \"jar_version\": \"12.0\",\n"
        "      \"deploy_dir\": \"/home/mdm/portal/\",\n"
        "      \"is_custom\": false,\n"
        "      \"risk\": \"\"\n"
        "    },\n"
        "    {\n"
        "      \"service_name\": \"x\",\n"
        "      \"jar_name\": \"x.jar\",\n"
        "      \"jar_version\": \"\",\n"
        "      \"deploy_dir\": \"\",\n"
        "      \"is_custom\": true,\n"
        "      \"risk\": \"未知\\\"服务\\\"\"\n"
        "    }\n"
        "  ],\n"
        "  \"missing_standard_services\": [],\n"
        "  \"extra_custom_services\": [],\n"
        "  \"version_conflicts\": [],\n"
        "  \"risks\": [\n"
        "    \"r1\",\n"
        "    \"r2\"\n"
        "  ]\n"
        "}";
    // json_written_form gives a std::string, so both sides are compared as QString so that a
    // mismatch prints readably.
    QCOMPARE(QString::fromStdString(json_written_form(ai_result_to_json(result))),
             QString::fromUtf8(expected));
    // Read back, the JSON gives the same result.
    QCOMPARE(normalize_ai_result(ai_result_to_json(result).as_object()), result);
  }

  void normalize_log_time() {
    // Fields are trimmed, "end" and "command" are not recognised keys, and an empty explanation
    // stays empty.
    const json::object answer = object_of(
        "{\n"
        "      \"log_date\": \" 2026-07-13 \", \"start_time\": \"\\t10:05:00\", \"explanation\": \"\", "
        "\"end\": \"10:20:00\", \"command\": \"sed\"\n"
        "    }");
    // The four values are, in order, log_date, start_time, end_time and explanation.
    QCOMPARE(normalize_log_time_result(answer),
             (LogTimeResult{QStringLiteral("2026-07-13"), QStringLiteral("10:05:00"), QString(), QString()}));
    // A number is kept as its digits, null becomes empty, and an array becomes compact JSON text,
    // matching the string rules above.
    const json::object odd = object_of(
        "{\"log_date\": 20260713, \"start_time\": null, \"end_time\": \"10:05\", \"explanation\": [\"a\"]}");
    QCOMPARE(normalize_log_time_result(odd),
             (LogTimeResult{QStringLiteral("20260713"), QString(), QStringLiteral("10:05"),
                            QStringLiteral("[\"a\"]")}));
  }

  void service_analysis_user_message() {
    // Only the second and fourth values appear in the message, and the name carries %1 to check
    // that the inserted text is not taken as a format placeholder.
    const Project project{QStringLiteral("id"),
                          QStringLiteral("华东 %1 项目"),
                          QStringLiteral("无VPN"),
                          QStringLiteral("RIR13"),
                          QString(),
                          QString()};
    // The listing carries %2 and keeps its blank-indented line and trailing newline, which end up
    // verbatim in the message.
    const QString listing = QStringLiteral("/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar\n  %2\n");
    QCOMPARE(build_service_analysis_prompt(project, listing),
             QStringLiteral(
                 "\n请用 json 分析以下项目服务列表。\n\n项目名称：华东 %1 项目\n项目 MDM 版本：RIR13\n\n"
                 "原始输入：\n/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar\n  %2\n\n"));
  }

  void prompts_begin_and_end_with_a_line_break() {
    for (const QString& prompt : {SERVICE_ANALYSIS_SYSTEM_PROMPT, LOG_TIME_SYSTEM_PROMPT}) {
      // Both prompts start with a line break and end with "。" and a line break, so they can sit
      // next to other text without being joined to it.
      QVERIFY(prompt.startsWith(QStringLiteral("\n你是")));
      QVERIFY(prompt.endsWith(QStringLiteral("。\n")));
      QVERIFY(!prompt.contains(QLatin1Char('\r')));
    }
    // The exact line-break counts pin each prompt's length, so any edit to a prompt's text must
    // update these numbers.
    QCOMPARE(SERVICE_ANALYSIS_SYSTEM_PROMPT.count(QLatin1Char('\n')), 34);
    QCOMPARE(LOG_TIME_SYSTEM_PROMPT.count(QLatin1Char('\n')), 20);
  }

  // The directory rule that the model is given is the cloud table that the command pages use.
  void service_prompt_lists_the_cloud_directories() {
    QStringList pairs;
    // Pairs are built in table order as service/short directory and joined with "、", matching the
    // line as the prompt spells it.
    for (const auto& [service, short_dir] : MDM_CLOUD_SERVICE_DIRS)
      pairs << service + QLatin1Char('/') + short_dir;
    const QString line =
        QStringLiteral("- MDM12/RIR13 标准部署目录在 /home/mdm/ 下，目录名不是完整服务名，而是这些短目录：") +
        pairs.join(QStringLiteral("、")) + QStringLiteral("。\n");
    // Matching is verbatim, so the test fails as soon as the table and the prompt's directory line
    // differ.
    QVERIFY(SERVICE_ANALYSIS_SYSTEM_PROMPT.contains(line));
  }
};

// Runs the tests with no GUI application object.
QTEST_GUILESS_MAIN(AIResultsTest)
#include "test_ai_results.moc"
