// Reading and atomically replacing the JSON data files, and the written form of JSON values.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>

#include "storage/json_file.h"
#include "common/json_text.h"
#include "support/test_files.h"

using namespace opsdesk;
using opsdesk::testing::read_bytes;
using opsdesk::testing::write_bytes;
namespace json = boost::json;

Q_DECLARE_METATYPE(JsonFileError::Kind)

class JsonFileTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }
  QStringList temporary_files() const {
    return QDir(dir_.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
  }

 private Q_SLOTS:
  void missing_file_gives_default_and_creates_nothing() {
    const QString file = path(QStringLiteral("absent.json"));
    QCOMPARE(_load_json(file, json::array()), json::value(json::array()));
    QCOMPARE(_load_json(file, json::object{{"a", 1}}), json::value(json::object{{"a", 1}}));
    QVERIFY(!QFileInfo::exists(file));
  }

// clang-format off
  void faulty_files_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<JsonFileError::Kind>("kind");
    QTest::addColumn<QString>("detail");
    using K = JsonFileError::Kind;
    QTest::newRow("zero bytes") << QByteArray() << K::InvalidJson << QStringLiteral("第 1 行第 1 列");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[]") << K::InvalidJson << QStringLiteral("第 1 行第 1 列");
    QTest::newRow("trailing comma on line 3") << QByteArray("[\n  1,\n  中文,\n]") << K::InvalidJson << QStringLiteral("第 3 行第 3 列");
    QTest::newRow("extra data") << QByteArray("[] x") << K::InvalidJson << QStringLiteral("多余内容");
    QTest::newRow("incomplete") << QByteArray("{\"a\": [1, 2") << K::InvalidJson << QStringLiteral("不完整");
    QTest::newRow("not UTF-8") << QByteArray("[\"\xFF\"]") << K::Unreadable << QStringLiteral("位置 2 的字节 0xff");
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF") << K::Unreadable << QStringLiteral("位置 0");
    QTest::newRow("UTF-16 surrogate as UTF-8") << QByteArray("\"\xED\xA0\x80\"") << K::Unreadable << QStringLiteral("位置 1");
    QTest::newRow("truncated sequence") << QByteArray("[\"\xE4\xB8\"]") << K::Unreadable << QStringLiteral("位置 2");
  }
// clang-format on
  void faulty_files() {
    QFETCH(QByteArray, content);
    QFETCH(JsonFileError::Kind, kind);
    QFETCH(QString, detail);
    const QString file = path(QStringLiteral("faulty.json"));
    write_bytes(file, content);
    try {
      _load_json(file, json::array());
      QFAIL("a faulty file was accepted");
    } catch (const JsonFileError& error) {
      QCOMPARE(error.kind(), kind);
      QVERIFY2(error.detail().contains(detail), qPrintable(error.detail()));
    }
  }

  void directory_at_the_path_is_unreadable() {
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("folder.json")));
    try {
      _load_json(path(QStringLiteral("folder.json")), json::array());
      QFAIL("a directory was read");
    } catch (const JsonFileError& error) {
      QCOMPARE(error.kind(), JsonFileError::Kind::Unreadable);
      QVERIFY(!error.detail().isEmpty());
    }
  }

  void any_value_is_returned_unchanged() {
    const QString file = path(QStringLiteral("value.json"));
    const std::pair<QByteArray, json::value> cases[] = {
        {" 42 ", json::value(42)},
        {"\"x\"", json::value("x")},
        {"null", json::value(nullptr)},
        {"\n{\"b\": 1, \"a\": 2, \"b\": 3}\r\n", json::value(json::object{{"b", 3}, {"a", 2}})},
    };
    for (const auto& [text, expected] : cases) {
      write_bytes(file, text);
      const json::value value = _load_json(file, json::array());
      QCOMPARE(json::serialize(value), json::serialize(expected));  // member order included
    }
  }

  void deep_nesting_is_valid_json() {
    const QString file = path(QStringLiteral("deep.json"));
    write_bytes(file, QByteArray(200, '[') + QByteArray(200, ']'));
    QVERIFY(_load_json(file, nullptr).is_array());
  }

  void written_form_is_exact() {
    const json::value value = json::parse(
        "{\"name\": \"无VPN \\\"q\\\" \\\\ \\n\\t\\u0001\\u007f\","
        " \"empty_array\": [], \"empty_object\": {},"
        " \"list\": [1, -2, 0.1, 1e100, true, false, null, [[]], {\"z\": {}}],"
        " \"big\": 18446744073709551615}");
    const std::string expected =
        "{\n"
        "  \"name\": \"无VPN \\\"q\\\" \\\\ \\n\\t\\u0001\x7f\",\n"
        "  \"empty_array\": [],\n"
        "  \"empty_object\": {},\n"
        "  \"list\": [\n"
        "    1,\n    -2,\n    0.1,\n    1e+100,\n    true,\n    false,\n    null,\n"
        "    [\n      []\n    ],\n"
        "    {\n      \"z\": {}\n    }\n"
        "  ],\n"
        "  \"big\": 18446744073709551615\n"
        "}";
    QCOMPARE(json_written_form(value), expected);
    QCOMPARE(json_written_form(json::array{1}, "\r\n"), std::string("[\r\n  1\r\n]"));
    QCOMPARE(json_compact_form(value),
             std::string("{\"name\":\"无VPN \\\"q\\\" \\\\ \\n\\t\\u0001\x7f\",\"empty_array\":[],"
                         "\"empty_object\":{},\"list\":[1,-2,0.1,1e+100,true,false,null,[[]],{\"z\":{}}],"
                         "\"big\":18446744073709551615}"));

    // What is written reads back as the same value.
    const QString file = path(QStringLiteral("round.json"));
    _write_json(file, value);
    QCOMPARE(json::serialize(_load_json(file, nullptr)), json::serialize(value));
  }

// clang-format off
  void value_text_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << R"(" a ")" << QStringLiteral(" a ");
    QTest::newRow("integer") << "-12" << QStringLiteral("-12");
    QTest::newRow("decimal") << "0.1" << QStringLiteral("0.1");
    QTest::newRow("true") << "true" << QStringLiteral("true");
    QTest::newRow("false") << "false" << QStringLiteral("false");
    QTest::newRow("null") << "null" << QString();
    QTest::newRow("array") << R"([1, "中"])" << QStringLiteral(R"([1,"中"])");
    QTest::newRow("object") << R"({"b": 1, "a": {}})" << QStringLiteral(R"({"b":1,"a":{}})");
  }
// clang-format on
  void value_text() {
    QFETCH(QString, json);
    QFETCH(QString, text);
    QCOMPARE(json_value_text(json::parse(json.toStdString())), text);
  }

  void written_file_has_one_line_break_and_utf8_text() {
    const QString file = path(QStringLiteral("list.json"));
    _write_json(file, json::array());
    QCOMPARE(read_bytes(file), QByteArray("[]\n"));
    _write_json(file, json::array{"无VPN"});
    QCOMPARE(read_bytes(file), QByteArray("[\n  \"无VPN\"\n]\n"));
    QVERIFY(temporary_files().isEmpty());
  }

  void write_creates_missing_directories() {
    const QString file = path(QStringLiteral("a/b/c/data.json"));
    _write_json(file, json::object());
    QCOMPARE(read_bytes(file), QByteArray("{}\n"));
  }

  void failed_writes_leave_target_and_no_temporary_file() {
    // The rename fails: a non-empty directory stands at the target's path.
    const QString blocked = path(QStringLiteral("blocked.json"));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("blocked.json/inside")));
    QVERIFY_THROWS_EXCEPTION(JsonFileError, _write_json(blocked, json::array()));
    QVERIFY(QFileInfo(blocked).isDir());
    QVERIFY(temporary_files().isEmpty());

    // Creating the directory fails: a regular file stands where a parent directory should be.
    write_bytes(path(QStringLiteral("plain")), "x");
    try {
      _write_json(path(QStringLiteral("plain/sub/data.json")), json::array());
      QFAIL("wrote below a regular file");
    } catch (const JsonFileError& error) {
      QCOMPARE(error.kind(), JsonFileError::Kind::Unwritable);
      QVERIFY(!error.detail().isEmpty());
    }

    // A successful replace after a failed one keeps nothing else around.
    const QString target = path(QStringLiteral("kept.json"));
    _write_json(target, json::array{1});
    QCOMPARE(read_bytes(target), QByteArray("[\n  1\n]\n"));
    QVERIFY(temporary_files().isEmpty());
  }
};

QTEST_GUILESS_MAIN(JsonFileTest)
#include "test_json_file.moc"
