// Reading and atomically replacing the JSON data files, and the written form of JSON values.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>
#include <functional>
#include <future>
#include <optional>

#include "ai_assistant/ai_config.h"
#include "common/json_text.h"
#include "storage/json_file.h"
#include "storage/project_store.h"
#include "support/failures.h"
#include "support/memory_secret_store.h"
#include "support/test_files.h"

using namespace opsdesk;
using namespace std::chrono_literals;
using opsdesk::testing::error_of;
using opsdesk::testing::read_bytes;
using opsdesk::testing::write_bytes;
namespace json = boost::json;

Q_DECLARE_METATYPE(JsonFileError::Kind)

namespace {

// What stands at the path of a data file in the odd-path and symbolic-link tables.
enum class Odd { Fifo, LinkToDevice, Directory, Oversized, DanglingLink, LinkToFile };
enum class Link {
  Relative,
  Chain,
  Dangling,
  IntoMissingFolder,
  BelowRegularFile,
  ToDirectory,
  ToDevice,
  Loop
};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// English words in a detail meant for the user, paths left aside; "JSON", "UTF" and "MiB" are
// names, not English.
QStringList english_words(QString text) {
  static const QRegularExpression path(QStringLiteral("/[^\\s：，（）]*"));
  static const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9])[A-Za-z]{2,}(?![A-Za-z0-9])"));
  text.remove(path);
  QStringList found;
  for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
    const QString w = match.captured();
    if (w != QStringLiteral("JSON") && w != QStringLiteral("UTF") && w != QStringLiteral("MiB")) found << w;
  }
  return found;
}

// Runs `read` on a thread of its own and gives it two seconds. None when it blocked: it is then
// released by opening the FIFO at `path` for writing, so that the test can fail instead of hang.
std::optional<QString> without_blocking(const std::function<QString()>& read, const QString& path) {
  std::future<QString> result = std::async(std::launch::async, read);
  if (result.wait_for(2s) == std::future_status::ready) return result.get();
  const int writer = ::open(native(path).constData(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  result.wait();
  return std::nullopt;
}

mode_t mode_of(const QString& path) {
  struct stat status {};
  return ::stat(native(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// The text a symbolic link holds, unresolved.
QString raw_link(const QString& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(native(path).constData(), buffer, sizeof buffer);
  return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

void make_link(const QString& target, const QString& link) {
  if (::symlink(native(target).constData(), native(link).constData()) != 0)
    qFatal("cannot create link %s", qPrintable(link));
}

QStringList temporary_files_in(const QString& directory) {
  return QDir(directory).entryList({QStringLiteral(".*.tmp")},
                                   QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Each way a data file is read: a description of what it shows, or its message.
struct Reader {
  const char* name;
  QString file;      // the data file the odd thing stands at
  QByteArray valid;  // a good content of that file
  std::function<QString(const QString& directory)> read;
};

QString projects_shown(ProjectStore& store) {
  QStringList shown;
  for (const Project& p : store.list_projects())
    shown << p.id + u'|' + p.project_name + u'|' + p.vpn_user + u'|' + p.vpn_password;
  return shown.join(u';');
}

QByteArray one_project(const char* name) {
  return QByteArray(R"([{"id": "p", "project_name": ")") + name +
         R"(", "vpn_type": "aTrust", "mdm_version": "9"}])";
}

// The valid content of each reader's file holds "经由链接", which shows whether it was read.
QList<Reader> readers() {
  return {
      {"_load_json", QStringLiteral("data.json"), "[\"经由链接\"]",
       [](const QString& directory) {
         try {
           return QString::fromStdString(
               json::serialize(_load_json(directory + u"/data.json", json::array())));
         } catch (const JsonFileError& error) {
           return QStringLiteral("kind %1：%2").arg(int(error.kind())).arg(error.detail());
         }
       }},
      {"projects store, projects.json", QStringLiteral("projects.json"), one_project("经由链接"),
       [](const QString& directory) {
         MemorySecretStore secrets;
         ProjectStore store(secrets, directory);
         std::optional<QString> shown;
         const QString error = error_of([&] { shown = projects_shown(store); });
         return shown.value_or(error);
       }},
      {"projects store, vpn_credentials.json", QStringLiteral("vpn_credentials.json"),
       R"({"p": {"vpn_user": "经由链接"}})",
       [](const QString& directory) {
         write_bytes(directory + u"/projects.json", one_project("客户"));
         MemorySecretStore secrets;
         ProjectStore store(secrets, directory);
         std::optional<QString> shown;
         const QString error = error_of([&] { shown = projects_shown(store); });
         return shown.value_or(error);
       }},
      {"AI settings, ai_config.json", QStringLiteral("ai_config.json"), R"({"model": "经由链接"})",
       [](const QString& directory) {
         MemorySecretStore secrets;
         AIConfigStore store(secrets, directory);
         std::optional<QString> shown;
         const QString error = error_of([&] {
           const AIConfig config = store.load();
           shown = config.base_url + u'|' + config.model + u'|' + config.api_key;
         });
         return shown.value_or(error);
       }},
  };
}

// Puts `odd` at `path`; a link to a file points to a copy of `valid` in another folder.
void make_odd(Odd odd, const QString& path, const QByteArray& valid) {
  const QString elsewhere = QFileInfo(path).absolutePath() + u"/elsewhere";
  QDir().mkpath(elsewhere);
  switch (odd) {
    case Odd::Fifo:
      QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
      break;
    case Odd::LinkToDevice:
      make_link(QStringLiteral("/dev/zero"), path);
      break;
    case Odd::Directory:
      QVERIFY(QDir().mkpath(path));
      break;
    case Odd::Oversized:
      // Sparse: the size is there, the 64 MiB are not written.
      write_bytes(path, "[");
      QVERIFY(::truncate(native(path).constData(), MAX_JSON_FILE_BYTES + 1) == 0);
      break;
    case Odd::DanglingLink:
      make_link(QStringLiteral("elsewhere/absent.json"), path);
      break;
    case Odd::LinkToFile:
      write_bytes(elsewhere + u"/real.json", valid);
      make_link(QStringLiteral("elsewhere/real.json"), path);
      break;
  }
}

}  // namespace

Q_DECLARE_METATYPE(Odd)
Q_DECLARE_METATYPE(Link)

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
    QTest::newRow("lone low surrogate") << QByteArray(R"(["\udc00"])") << K::InvalidJson << QStringLiteral("\\u 转义中的代理项不成对（第 1 行第");
    QTest::newRow("high surrogate, no low one") << QByteArray(R"(["\ud800\u0041"])") << K::InvalidJson << QStringLiteral("\\u 转义中的代理项不成对（第 1 行第");
    QTest::newRow("bad hex digit") << QByteArray(R"(["\u00zz"])") << K::InvalidJson << QStringLiteral("十六进制数字");
    QTest::newRow("exponent overflow") << QByteArray("1e99999999999999999999") << K::InvalidJson << QStringLiteral("指数超出范围");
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
      QCOMPARE(english_words(error.detail()), QStringList());
    }
  }

// clang-format off
  void odd_paths_data() {
    QTest::addColumn<Odd>("odd");
    QTest::addColumn<QString>("detail");  // empty: read like the file it stands for
    QTest::newRow("FIFO") << Odd::Fifo << QStringLiteral("此处是命名管道，不是普通文件");
    QTest::newRow("link to /dev/zero") << Odd::LinkToDevice << QStringLiteral("符号链接指向的是字符设备，不是普通文件");
    QTest::newRow("directory") << Odd::Directory << QStringLiteral("此处是目录，不是普通文件");
    QTest::newRow("over the size limit") << Odd::Oversized << QStringLiteral("文件过大（%1 字节），超过了 64 MiB 的上限").arg(MAX_JSON_FILE_BYTES + 1);
    QTest::newRow("dangling link") << Odd::DanglingLink << QString();
    QTest::newRow("link to a regular file") << Odd::LinkToFile << QString();
  }
// clang-format on
  // Whatever stands at a data file's path, reading it neither blocks nor aborts: it is
  // unreadable with a Chinese detail, or a link reads as what it points to.
  void odd_paths() {
    QFETCH(Odd, odd);
    QFETCH(QString, detail);
    for (const Reader& reader : readers()) {
      const QTemporaryDir dir;
      const QString path = dir.filePath(reader.file);
      make_odd(odd, path, reader.valid);
      if (QTest::currentTestFailed()) return;
      const std::optional<QString> shown = without_blocking([&] { return reader.read(dir.path()); }, path);
      QVERIFY2(shown, reader.name);
      if (!detail.isEmpty()) {
        const QString expected =
            reader.file == QStringLiteral("data.json")
                ? QStringLiteral("kind %1：%2").arg(int(JsonFileError::Kind::Unreadable)).arg(detail)
                : QStringLiteral("读取 %1 失败：%2").arg(reader.file, detail);
        QCOMPARE(*shown, expected);
        continue;
      }
      // The same as with nothing there, or with the file itself there; reading created nothing.
      const QTemporaryDir plain;
      if (odd == Odd::LinkToFile) write_bytes(plain.filePath(reader.file), reader.valid);
      QCOMPARE(*shown, reader.read(plain.path()));
      QCOMPARE(shown->contains(QStringLiteral("经由链接")), odd == Odd::LinkToFile);
      QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere/absent.json"))));
    }
    QVERIFY(english_words(detail).isEmpty());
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

  // Every byte at every place of a text longer than two steps of sixteen, among ASCII and
  // non-ASCII bytes, with a quotation mark after it: the first byte that a string escapes is found.
  void escaped_bytes_are_found_at_every_place() {
    for (const char filler : {'a', '\xE5'}) {
      for (int byte = 0; byte < 256; ++byte) {
        const bool escaped = byte == '"' || byte == '\\' || byte < 0x20;
        for (std::size_t at = 0; at < 43; ++at) {
          std::string text(43, filler);
          text[at] = char(byte);
          const std::size_t quote = at + 3;
          if (quote < text.size()) text[quote] = '"';
          const std::size_t expected = escaped ? at : std::min(quote, text.size());
          const char* found = find_escaped(text.data(), text.data() + text.size());
          if (std::size_t(found - text.data()) != expected)
            QFAIL(qPrintable(QStringLiteral("byte %1 at %2").arg(byte).arg(at)));
        }
      }
    }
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
    _write_json(file, json::array(), "\n");
    QCOMPARE(read_bytes(file), QByteArray("[]\n"));
    _write_json(file, json::array{"无VPN"}, "\n");
    QCOMPARE(read_bytes(file), QByteArray("[\n  \"无VPN\"\n]\n"));
    _write_json(file, json::array{"无VPN", json::object{{"a", 1}}}, "\r\n");
    QCOMPARE(read_bytes(file), QByteArray("[\r\n  \"无VPN\",\r\n  {\r\n    \"a\": 1\r\n  }\r\n]\r\n"));
    QVERIFY(temporary_files().isEmpty());
  }

  // Windows programs write their data files with CR LF, the others with LF.
  void platform_line_break() {
#ifdef Q_OS_WIN
    QCOMPARE(PLATFORM_LINE_BREAK, std::string_view("\r\n"));
#else
    QCOMPARE(PLATFORM_LINE_BREAK, std::string_view("\n"));
#endif
    const QString file = path(QStringLiteral("default.json"));
    _write_json(file, json::array{1});
    const QByteArray line_break(PLATFORM_LINE_BREAK.data(), qsizetype(PLATFORM_LINE_BREAK.size()));
    QCOMPARE(read_bytes(file), "[" + line_break + "  1" + line_break + "]" + line_break);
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
      QCOMPARE(english_words(error.detail()), QStringList());
    }

    // A successful replace after a failed one keeps nothing else around.
    const QString target = path(QStringLiteral("kept.json"));
    _write_json(target, json::array{1});
    QCOMPARE(read_bytes(target), QByteArray("[\n  1\n]\n"));
    QVERIFY(temporary_files().isEmpty());
  }

// clang-format off
  void permissions_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing");  // -1: no file yet
    QTest::addColumn<int>("expected");
    QTest::newRow("new file") << 022 << -1 << 0644;
    QTest::newRow("new file, private umask") << 077 << -1 << 0600;
    QTest::newRow("chmod 600 survives") << 022 << 0600 << 0600;
    QTest::newRow("group-readable kept") << 022 << 0640 << 0640;
    QTest::newRow("looser than the default") << 022 << 0666 << 0644;
    QTest::newRow("neither is stricter") << 027 << 0604 << 0600;
    QTest::newRow("no execute bits") << 022 << 0755 << 0644;
  }
// clang-format on
  void permissions() {
    QFETCH(int, umask);
    QFETCH(int, existing);
    QFETCH(int, expected);
    const QString file = path(QStringLiteral("modes.json"));
    QFile::remove(file);
    if (existing >= 0) {
      write_bytes(file, "[]");
      QVERIFY(::chmod(native(file).constData(), mode_t(existing)) == 0);
    }
    const mode_t saved = ::umask(mode_t(umask));
    _write_json(file, json::array{1});
    ::umask(saved);
    QCOMPARE(mode_of(file), mode_t(expected));
    QCOMPARE(read_bytes(file), QByteArray("[\n  1\n]\n"));
  }

// clang-format off
  void symbolic_links_data() {
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("written");  // the file that gets the new content, or empty
    QTest::addColumn<QString>("failure");  // part of the detail when the write fails
    QTest::newRow("relative, into a synced folder") << Link::Relative << QStringLiteral("synced/data.json") << QString();
    QTest::newRow("absolute chain of two") << Link::Chain << QStringLiteral("synced/data.json") << QString();
    QTest::newRow("to a file not yet there") << Link::Dangling << QStringLiteral("synced/new.json") << QString();
    QTest::newRow("into a missing folder") << Link::IntoMissingFolder << QString() << QStringLiteral("符号链接指向的目录");
    QTest::newRow("below a regular file") << Link::BelowRegularFile << QString() << QStringLiteral("路径中的某一级不是目录");
    QTest::newRow("to a directory") << Link::ToDirectory << QString() << QStringLiteral("符号链接指向的是目录，不是普通文件");
    QTest::newRow("to /dev/null") << Link::ToDevice << QString() << QStringLiteral("符号链接指向的是字符设备，不是普通文件");
    QTest::newRow("loop") << Link::Loop << QString() << QStringLiteral("符号链接层数过多");
  }
// clang-format on
  // A data file kept as a link stays a link: what it points to is replaced beside itself, with
  // its permissions; a link to something that cannot be written fails and changes nothing.
  void symbolic_links() {
    QFETCH(Link, link);
    QFETCH(QString, written);
    QFETCH(QString, failure);
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.json"));
    const QString synced = dir.filePath(QStringLiteral("synced"));
    QVERIFY(QDir().mkpath(synced));
    write_bytes(synced + u"/data.json", "[]\n");
    QVERIFY(::chmod(native(synced + u"/data.json").constData(), 0600) == 0);
    switch (link) {
      case Link::Relative:
        make_link(QStringLiteral("synced/data.json"), file);
        break;
      case Link::Chain:
        make_link(synced + u"/data.json", dir.filePath(QStringLiteral("middle")));
        make_link(dir.filePath(QStringLiteral("middle")), file);
        break;
      case Link::Dangling:
        make_link(QStringLiteral("synced/new.json"), file);
        break;
      case Link::IntoMissingFolder:
        make_link(QStringLiteral("unmounted/data.json"), file);
        break;
      case Link::BelowRegularFile:
        write_bytes(dir.filePath(QStringLiteral("plain")), "x");
        make_link(QStringLiteral("plain/data.json"), file);
        break;
      case Link::ToDirectory:
        make_link(QStringLiteral("synced"), file);
        break;
      case Link::ToDevice:
        make_link(QStringLiteral("/dev/null"), file);
        break;
      case Link::Loop:
        make_link(QStringLiteral("data.json"), dir.filePath(QStringLiteral("other")));
        make_link(QStringLiteral("other"), file);
        break;
    }
    const QString link_before = raw_link(file);

    try {
      _write_json(file, json::array{1});
      QVERIFY2(failure.isEmpty(), "the write did not fail");
      QCOMPARE(read_bytes(dir.filePath(written)), QByteArray("[\n  1\n]\n"));
      QCOMPARE(mode_of(dir.filePath(written)), mode_t(written.endsWith(u"new.json") ? 0666 & ~0022 : 0600));
      QCOMPARE(read_bytes(file), QByteArray("[\n  1\n]\n"));
    } catch (const JsonFileError& error) {
      QVERIFY2(!failure.isEmpty(), qPrintable(error.detail()));
      QCOMPARE(error.kind(), JsonFileError::Kind::Unwritable);
      QVERIFY2(error.detail().contains(failure), qPrintable(error.detail()));
      QCOMPARE(english_words(error.detail()), QStringList());
      QCOMPARE(read_bytes(synced + u"/data.json"), QByteArray("[]\n"));
    }
    QCOMPARE(raw_link(file), link_before);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("unmounted"))));
    struct stat null_device {};
    QVERIFY(::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode));
    QCOMPARE(temporary_files_in(dir.path()), QStringList());
    QCOMPARE(temporary_files_in(synced), QStringList());
  }

  // A temporary file of the target that nobody holds is what a killed writer left: the next
  // write removes it. One that another running copy holds locked, and anything that is not
  // exactly one of the target's own temporary files, stays.
  void stale_temporary_files_are_removed_by_the_next_write() {
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.json"));
    const auto entry = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    write_bytes(entry(".data.json.stale0000000.tmp"), "[");
    write_bytes(entry(".data.json.abcdefgh1234.tmp"), "[");
    write_bytes(entry(".data.json.writing00000.tmp"), "[");
    const QStringList kept = {
        QStringLiteral(".data.json.tmp"),
        QStringLiteral(".data.json.short.tmp"),
        QStringLiteral(".data.json.UPPERCASE000.tmp"),
        QStringLiteral(".data.json.x.data.json.tmp"),
        QStringLiteral(".other.json.abcdefgh1234.tmp"),
        QStringLiteral("data.json.abcdefgh1234.tmp"),
        QStringLiteral(".data.json.abcdefgh1234.tmp.bak"),
    };
    for (const QString& name : kept) write_bytes(dir.filePath(name), "x");
    // A link named like a temporary file is not one: neither it nor what it points to goes.
    write_bytes(entry("victim"), "v");
    make_link(QStringLiteral("victim"), entry(".data.json.link00000000.tmp"));

    // Another copy of the program is writing this one right now.
    const int writing =
        ::open(native(entry(".data.json.writing00000.tmp")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(writing >= 0);
    QVERIFY(::flock(writing, LOCK_EX) == 0);

    _write_json(file, json::array{1});
    QStringList expected = kept + QStringList{QStringLiteral(".data.json.link00000000.tmp"),
                                              QStringLiteral(".data.json.writing00000.tmp"),
                                              QStringLiteral("data.json"), QStringLiteral("victim")};
    expected.sort();
    const auto entries = [&] {
      return QDir(dir.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    QCOMPARE(entries(), expected);
    QCOMPARE(read_bytes(entry("victim")), QByteArray("v"));

    // Once that copy is gone (killed: its lock went with it), the next write removes its file.
    ::close(writing);
    _write_json(file, json::array{2});
    expected.removeOne(QStringLiteral(".data.json.writing00000.tmp"));
    QCOMPARE(entries(), expected);
    QCOMPARE(read_bytes(file), QByteArray("[\n  2\n]\n"));
  }
};

QTEST_GUILESS_MAIN(JsonFileTest)
#include "test_json_file.moc"
