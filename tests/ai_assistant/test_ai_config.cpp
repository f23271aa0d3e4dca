// The AI settings store: "ai_config.json", the API key in the secret store, defaults and failures.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "ai_assistant/ai_config.h"
#include "ai_printing.h"
#include "storage/json_file.h"
#include "support/failing_secret_store.h"
#include "support/failures.h"
#include "support/test_files.h"

using namespace opsdesk;
using opsdesk::testing::error_of;
using opsdesk::testing::FailingSecretStore;
using opsdesk::testing::FileSizeLimit;
using namespace Qt::Literals::StringLiterals;
using opsdesk::testing::read_bytes;
using opsdesk::testing::write_bytes;
using Operation = FailingSecretStore::Operation;
using Kind = SecretStoreError::Kind;

// Registering these three types lets QTest rows carry them as data columns and lets QFETCH read
// them back.
Q_DECLARE_METATYPE(AIConfig)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Kind)

namespace {

// This is the expected message whenever the fake store reports Unavailable. The write, remove and
// read cases below all share it.
const QString kUnavailable =
    QStringLiteral("无法使用系统密钥环保存或读取 API Key：secret store failure for the test");
// This is the expected message for a Locked failure, shared by the same write, remove and read
// cases.
const QString kLocked =
    QStringLiteral("系统密钥环已锁定，无法读取或保存 API Key。请先解锁系统密钥环后重试。");

}  // namespace

// Before each test slot, init builds a fresh temporary directory, a secret store that can be told
// to fail, and an AIConfigStore bound to both.
class AIConfigStoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // This member is declared before store_, so it is destroyed after the store that was built on
  // it.
  std::unique_ptr<FailingSecretStore> secrets_;
  // The store under test is rebuilt by init before every test slot, so no state carries over
  // between tests.
  std::unique_ptr<AIConfigStore> store_;

  // This is the path where the store under test reads and writes its settings, directly inside the
  // temporary directory.
  QString file() const { return dir_->filePath(QStringLiteral("ai_config.json")); }
  // It reads the entry straight from the fake store under the service and account the store uses,
  // so tests see what was really kept. nullopt means no entry.
  std::optional<QString> entry() const {
    return secrets_->read(AIConfigStore::SECRET_SERVICE, AIConfigStore::SECRET_ACCOUNT);
  }
  // It seeds the entry directly, as if an earlier save had stored a key.
  void set_entry(const QString& key) {
    secrets_->write(AIConfigStore::SECRET_SERVICE, AIConfigStore::SECRET_ACCOUNT, key);
  }
  // It lists hidden ".*.tmp" files in the directory, so tests can check that a save left no
  // temporary file behind.
  QStringList temporary_files() const {
    return QDir(dir_->path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
  }

 private Q_SLOTS:
  // Qt Test runs init before every test function, so each one starts with an empty directory, an
  // empty secret store and no failures armed.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    secrets_ = std::make_unique<FailingSecretStore>();
    store_ = std::make_unique<AIConfigStore>(*secrets_, dir_->path());
  }

  // The constructor only computes paths: data_dir is kept as given and path appends
  // "/ai_config.json". Loading from a directory that does not exist returns defaults without
  // creating it.
  void construction_touches_no_file() {
    const QString data_dir = dir_->filePath(QStringLiteral("not/yet"));
    const AIConfigStore store(*secrets_, data_dir);
    QCOMPARE(store.data_dir, data_dir);
    QCOMPARE(store.path, data_dir + QStringLiteral("/ai_config.json"));
    QCOMPARE(store.load(), (AIConfig{DEFAULT_AI_BASE_URL, QStringLiteral("deepseek-v4-flash"), QString()}));
    QVERIFY(!QFileInfo::exists(data_dir));

    // Without a directory argument, the store takes the application directory as its data_dir.
    const AIConfigStore beside_program(*secrets_);
    QCOMPARE(beside_program.data_dir, get_app_dir());
  }

// clang-format off
  void load_data() {
    // Each row gives an optional file content, an optional secret entry, and the exact AIConfig
    // that load must build from them.
    QTest::addColumn<std::optional<QByteArray>>("content");  // none: no file
    QTest::addColumn<std::optional<QString>>("secret");      // none: no entry
    QTest::addColumn<AIConfig>("expected");
    const QString base = DEFAULT_AI_BASE_URL;
    const QString model = DEFAULT_AI_MODEL;
    const std::optional<QByteArray> no_file;
    const std::optional<QString> no_entry;
    QTest::newRow("nothing") << no_file << no_entry << AIConfig{base, model, QString()};
    QTest::newRow("entry only") << no_file << std::optional<QString>(QStringLiteral("sk-entry")) << AIConfig{base, model, QStringLiteral("sk-entry")};
    QTest::newRow("empty object") << std::optional<QByteArray>("{}") << std::optional<QString>(QStringLiteral("sk-entry")) << AIConfig{base, model, QStringLiteral("sk-entry")};
    QTest::newRow("values trimmed, trailing slash kept") << std::optional<QByteArray>("{\"base_url\": \" http://h/v1/ \", \"model\": \"\\u3000m1 \"}") << no_entry << AIConfig{QStringLiteral("http://h/v1/"), QStringLiteral("m1"), QString()};
    // A whitespace-only string and a JSON null both count as absent and give the defaults.
    QTest::newRow("blank and null fall back to defaults") << std::optional<QByteArray>("{\"base_url\": \" \\t \", \"model\": null}") << no_entry << AIConfig{base, model, QString()};
    // A value that is not a string becomes its compact JSON text: 8080 gives "8080", and the array
    // gives ["a",1] without the space.
    QTest::newRow("values that are not text") << std::optional<QByteArray>("{\"base_url\": 8080, \"model\": [\"a\", 1]}") << no_entry << AIConfig{QStringLiteral("8080"), QStringLiteral("[\"a\",1]"), QString()};
    QTest::newRow("key in the file wins, trimmed") << std::optional<QByteArray>("{\"api_key\": \"  sk-file  \"}") << std::optional<QString>(QStringLiteral("sk-entry")) << AIConfig{base, model, QStringLiteral("sk-file")};
    // The mere presence of api_key decides the result: an empty string still hides the entry's
    // "sk-entry".
    QTest::newRow("empty key in the file wins") << std::optional<QByteArray>("{\"api_key\": \"\"}") << std::optional<QString>(QStringLiteral("sk-entry")) << AIConfig{base, model, QString()};
    // A null api_key also hides the entry and yields an empty key.
    QTest::newRow("null key in the file wins") << std::optional<QByteArray>("{\"api_key\": null}") << std::optional<QString>(QStringLiteral("sk-entry")) << AIConfig{base, model, QString()};
    // Members the store does not know raise no error and do not disturb the known ones.
    QTest::newRow("unknown members ignored") << std::optional<QByteArray>("{\"model\": \"m\", \"temperature\": 1, \"base_url\": \"https://x\"}") << no_entry << AIConfig{QStringLiteral("https://x"), QStringLiteral("m"), QString()};
  }
// clang-format on
  void load() {
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(std::optional<QString>, secret);
    QFETCH(AIConfig, expected);
    // The file and the entry are created only when the row supplies them, so the "none" cases
    // truly have neither.
    if (content) write_bytes(file(), *content);
    if (secret) set_entry(*secret);
    QCOMPARE(store_->load(), expected);
  }

// clang-format off
  void unreadable_files_data() {
    // Each row holds file content that load must reject, together with the exact message it must
    // raise.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QString object_message = QStringLiteral("ai_config.json 格式错误，应为对象。");
    const QString reading = QStringLiteral("读取 ai_config.json 失败：");
    // JSON that parses but is not an object, as in this row and the next two, gives the format
    // error rather than a read error.
    QTest::newRow("array") << QByteArray("[]") << object_message;
    QTest::newRow("text") << QByteArray("\"https://x\"") << object_message;
    QTest::newRow("null") << QByteArray("null") << object_message;
    QTest::newRow("zero bytes") << QByteArray() << reading + QStringLiteral("JSON 内容不完整（第 1 行第 1 列）");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << reading + QStringLiteral("语法错误（第 1 行第 1 列）");
    // The offset is counted from zero: in {"model": "\xFF"} the bytes before \xFF are {, ", model,
    // ", :, space and ", eleven in all, so the bad byte is at position 11.
    QTest::newRow("not UTF-8") << QByteArray("{\"model\": \"\xFF\"}") << reading + QStringLiteral("位置 11 的字节 0xff 不是有效的 UTF-8 编码");
  }
// clang-format on
  void unreadable_files() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    write_bytes(file(), content);
    // An entry exists, so the failure can only come from the file.
    set_entry(QStringLiteral("sk-entry"));
    QCOMPARE(error_of([&] { store_->load(); }), message);
  }

  void directory_in_place_of_the_file() {
    // A directory sitting where the file should be makes the read fail. Only the message prefix is
    // fixed by this test.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("ai_config.json")));
    QVERIFY(error_of([&] { store_->load(); }).startsWith(QStringLiteral("读取 ai_config.json 失败：")));
  }

  void save_writes_base_and_model_only() {
    set_entry(QStringLiteral("old"));
    store_->save({QStringLiteral("  http://h/v1// "), QStringLiteral(" 模型 "), QStringLiteral("\tsk-new ")});
    QCOMPARE(read_bytes(file()),
             QByteArray("{\n  \"base_url\": \"http://h/v1\",\n  \"model\": \"模型\"\n}\n"));
    QCOMPARE(entry(), std::optional<QString>(QStringLiteral("sk-new")));
    // No ".tmp" file may remain next to the settings file after a successful save.
    QVERIFY(temporary_files().isEmpty());
    // Reloading returns what was saved, with the key coming back from the entry.
    QCOMPARE(store_->load(),
             (AIConfig{QStringLiteral("http://h/v1"), QStringLiteral("模型"), QStringLiteral("sk-new")}));

    // The same with Windows line breaks.
    AIConfigStore windows(*secrets_, dir_->path(), "\r\n");
    // The third constructor argument sets the line break used in the written JSON. The content is
    // identical, with every "\n" replaced by "\r\n".
    windows.save({QStringLiteral("http://h/v1"), QStringLiteral("模型"), QStringLiteral("sk-new")});
    QCOMPARE(read_bytes(file()),
             QByteArray("{\r\n  \"base_url\": \"http://h/v1\",\r\n  \"model\": \"模型\"\r\n}\r\n"));
  }

// clang-format off
  void save_falls_back_to_defaults_data() {
    // Each row gives the address and model to save, the exact bytes expected on disk, and what the
    // next load returns.
    QTest::addColumn<QString>("base_url");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<AIConfig>("loaded");
    const QString base = DEFAULT_AI_BASE_URL;
    const QString model = DEFAULT_AI_MODEL;
    // Empty or blank values are written out as the explicit default address and model, not left
    // empty.
    QTest::newRow("empty") << ""
                           << " "
                           << QByteArray(
                                  "{\n"
                                  "  \"base_url\": \"https://api.deepseek.com\",\n"
                                  "  \"model\": \"deepseek-v4-flash\"\n"
                                  "}\n"
                                  "")
                           << AIConfig{base, model, QString()};
    // The default is taken before the slashes go, so only slashes leave an empty address,
    // which the next load turns into the default.
    QTest::newRow("slashes only") << " /// "
                                  << "m"
                                  << QByteArray(
                                         "{\n"
                                         "  \"base_url\": \"\",\n"
                                         "  \"model\": \"m\"\n"
                                         "}\n"
                                         "")
                                  << AIConfig{base, QStringLiteral("m"), QString()};
  }
// clang-format on
  void save_falls_back_to_defaults() {
    QFETCH(QString, base_url);
    QFETCH(QString, model);
    QFETCH(QByteArray, written);
    QFETCH(AIConfig, loaded);
    // The key is empty so that these rows test only the address and the model.
    store_->save({base_url, model, QString()});
    QCOMPARE(read_bytes(file()), written);
    QCOMPARE(store_->load(), loaded);
  }

  // A key of only spaces trims to empty, so save deletes the entry instead of storing an empty
  // one. size() being 0 shows that no other entry was created either.
  void saving_an_empty_key_removes_the_entry() {
    set_entry(QStringLiteral("sk-old"));
    store_->save({QStringLiteral("https://x"), QStringLiteral("m"), QStringLiteral("   ")});
    QCOMPARE(entry(), std::nullopt);
    QCOMPARE(secrets_->size(), 0);
    QVERIFY(!read_bytes(file()).contains("api_key"));
    QCOMPARE(store_->load().api_key, QString());
    // Nothing to remove is no failure.
    store_->save({QStringLiteral("https://x"), QStringLiteral("m"), QString()});
  }

  // The key from an older file wins on load. Saving that config moves it into the secret store and
  // rewrites the file without it.
  void a_key_in_an_older_file_moves_to_the_secret_store() {
    write_bytes(file(),
                "{\"base_url\": \"https://x\", \"model\": \"m\", \"api_key\": \" sk-file \", \"extra\": 1}");
    set_entry(QStringLiteral("sk-entry"));
    const AIConfig loaded = store_->load();
    QCOMPARE(loaded.api_key, QStringLiteral("sk-file"));
    store_->save(loaded);
    // The unknown "extra" member is dropped as well, because save writes only base_url and model.
    QCOMPARE(read_bytes(file()), QByteArray("{\n  \"base_url\": \"https://x\",\n  \"model\": \"m\"\n}\n"));
    QCOMPARE(entry(), std::optional<QString>(QStringLiteral("sk-file")));
    QCOMPARE(store_->load(),
             (AIConfig{QStringLiteral("https://x"), QStringLiteral("m"), QStringLiteral("sk-file")}));
  }

// clang-format off
  void secret_store_failures_data() {
    // Each row picks the operation that fails and how. A non-empty key makes save write the entry,
    // and an empty key makes it remove the entry.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("write unavailable") << Operation::Write << Kind::Unavailable << "sk-new" << kUnavailable;
    QTest::newRow("write locked") << Operation::Write << Kind::Locked << "sk-new" << kLocked;
    // An empty key makes save remove the entry, so remove is the operation armed to fail here.
    QTest::newRow("remove unavailable") << Operation::Remove << Kind::Unavailable << "" << kUnavailable;
    QTest::newRow("remove locked") << Operation::Remove << Kind::Locked << "" << kLocked;
  }
// clang-format on
  // A failing secret store changes neither the entry nor the file.
  void secret_store_failures() {
    QFETCH(Operation, operation);
    QFETCH(Kind, kind);
    QFETCH(QString, key);
    QFETCH(QString, message);
    const QByteArray before = "{\"base_url\": \"https://old\", \"model\": \"old\"}";
    write_bytes(file(), before);
    set_entry(QStringLiteral("sk-old"));
    // The chosen operation is armed to fail with the chosen kind before save is called.
    secrets_->fail(operation, kind);
    QCOMPARE(error_of([&] {
               store_->save({QStringLiteral("https://new"), QStringLiteral("new"), key});
             }),
             message);
    // The secret store step runs before the file is written, so its failure stops save with the
    // old file intact.
    QCOMPARE(read_bytes(file()), before);
    QCOMPARE(entry(), std::optional<QString>(QStringLiteral("sk-old")));
  }

  // A locked keyring is not "no key": loading fails instead of returning an empty key.
  void reading_the_key_fails() {
    // Each fail call arms reading again with a new kind, and each of the three kinds gives its own
    // message.
    secrets_->fail(Operation::Read, Kind::Locked);
    QCOMPARE(error_of([&] { store_->load(); }), kLocked);
    secrets_->fail(Operation::Read, Kind::Unavailable);
    QCOMPARE(error_of([&] { store_->load(); }), kUnavailable);
    secrets_->fail(Operation::Read, Kind::NoService);
    QCOMPARE(error_of([&] { store_->load(); }),
             QStringLiteral("系统密钥环服务不可用，无法读取或保存 API Key。请安装并启动 gnome-keyring"
                            "（或其他 Secret Service 服务）后重试。"));
    // A key in the file needs no secret store.
    write_bytes(file(), "{\"api_key\": \"sk-file\"}");
    // Once the file holds a key, load returns it even while reading from the store is armed to
    // fail.
    secrets_->fail(Operation::Read, Kind::Locked);
    QCOMPARE(store_->load().api_key, QStringLiteral("sk-file"));
  }

  // While the key cannot be read, the file still tells the base address and the model, and a
  // save of those leaves the stored key as it is.
  void settings_without_the_key() {
    write_bytes(file(), "{\"base_url\": \" https://mine \", \"model\": \"m1\"}");
    set_entry(QStringLiteral("sk-kept"));
    secrets_->fail(Operation::Read, Kind::Locked, 0, -1);
    // load_file_settings returns the trimmed address and model with an empty key, and succeeds
    // while reading the entry is armed to fail.
    QCOMPARE(store_->load_file_settings(), (AIConfig{u"https://mine"_s, u"m1"_s, QString()}));
    // Remove is also armed to fail, so save_keeping_key would raise if it touched the entry at
    // all.
    secrets_->fail(Operation::Remove, Kind::Locked, 0, -1);  // touching the entry would fail
    // Trailing slashes are stripped here just as in save.
    store_->save_keeping_key({QStringLiteral("https://mine/"), QStringLiteral("m2"), QString()});
    QCOMPARE(read_bytes(file()), QByteArray("{\n  \"base_url\": \"https://mine\",\n  \"model\": \"m2\"\n}\n"));
    // recover clears the armed failures, so load can read the entry again and show that "sk-kept"
    // survived.
    secrets_->recover();
    QCOMPARE(store_->load(), (AIConfig{u"https://mine"_s, u"m2"_s, u"sk-kept"_s}));
    // A faulty file is still reported.
    write_bytes(file(), "[]");
    // The object check still applies when the key is not read at all.
    QCOMPARE(error_of([&] { store_->load_file_settings(); }), QStringLiteral("ai_config.json 格式错误，应为对象。"));
  }

  // The secret store cannot hold a key with U+0000 in it: refused before anything is written.
  void key_with_a_null_character_is_refused() {
    // The null character is checked before either store is touched: the entry keeps "sk-old" and
    // no file is created.
    set_entry(QStringLiteral("sk-old"));
    QCOMPARE(error_of([&] {
               store_->save({QStringLiteral("https://x"), QString(), QStringLiteral("sk") + QChar(0) + QStringLiteral("x")});
             }),
             QStringLiteral("API Key 中不能含有空字符（U+0000），系统密钥环无法保存这样的 Key。"));
    QCOMPARE(entry(), std::optional<QString>(QStringLiteral("sk-old")));
    QVERIFY(!QFileInfo::exists(file()));
  }

// clang-format off
  void write_failure_after_the_key_was_stored_data() {
    // Each row gives the file in place before the failed save and the key that load returns
    // afterwards.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("loaded_key");
    // With no key in the file, load falls back to the entry, which already holds "sk-new".
    QTest::newRow("previous file without key") << QByteArray("{\"base_url\": \"https://old\", \"model\": \"old\"}") << "sk-new";
    // A key in the old file keeps overriding the entry, so load still gives "sk-file".
    QTest::newRow("previous file with key") << QByteArray("{\"base_url\": \"https://old\", \"model\": \"old\", \"api_key\": \"sk-file\"}") << "sk-file";
  }
// clang-format on
  // The key is stored before the file is written: when the write fails, the entry holds the new
  // key while the file keeps its previous content.
  void write_failure_after_the_key_was_stored() {
    QFETCH(QByteArray, before);
    QFETCH(QString, loaded_key);
    write_bytes(file(), before);
    set_entry(QStringLiteral("sk-old"));
    QString message;
    {
      // The limit is scoped to this block, so it is lifted before the file is read and reloaded
      // below.
      const FileSizeLimit limit(8);
      message = error_of([&] {
        store_->save({QStringLiteral("https://new"), QString(), QStringLiteral("sk-new")});
      });
    }
    // Only the prefix is fixed. qPrintable shows the whole message if the check fails.
    QVERIFY2(message.startsWith(QStringLiteral("写入 ai_config.json 失败：")) && message.size() > 20,
             qPrintable(message));
    // The failed write leaves the previous bytes in place and no temporary file behind.
    QCOMPARE(read_bytes(file()), before);
    QVERIFY(temporary_files().isEmpty());
    QCOMPARE(entry(), std::optional<QString>(QStringLiteral("sk-new")));
    QCOMPARE(store_->load(), (AIConfig{QStringLiteral("https://old"), QStringLiteral("old"), loaded_key}));
  }

  void save_creates_missing_directories() {
    // The nested "a/b" path does not exist yet, and save must create both levels before it writes.
    AIConfigStore nested(*secrets_, dir_->filePath(QStringLiteral("a/b")));
    nested.save({QStringLiteral("https://x"), QStringLiteral("m"), QString()});
    QVERIFY(QFileInfo::exists(dir_->filePath(QStringLiteral("a/b/ai_config.json"))));
  }

  // Requests use the fields as typed: trimmed, blank address and model by their defaults.
  void request_settings_from_typed_fields() {
    // request_settings trims like load, including U+3000, and keeps the trailing slash of the
    // address.
    QCOMPARE(request_settings({QStringLiteral(" http://127.0.0.1:9/ "), QStringLiteral("\u3000m "),
                               QStringLiteral(" k ")}),
             (AIConfig{QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("m"), QStringLiteral("k")}));
    // A blank address and a null model fall back to their defaults, and a blank key becomes an
    // empty key.
    QCOMPARE(request_settings({QStringLiteral(" "), QString(), QStringLiteral("  ")}),
             (AIConfig{DEFAULT_AI_BASE_URL, DEFAULT_AI_MODEL, QString()}));
  }
};

// QTEST_GUILESS_MAIN builds a main around a QCoreApplication. The .moc include supplies the
// meta-object code for this Q_OBJECT class, which is defined in a .cpp file.
QTEST_GUILESS_MAIN(AIConfigStoreTest)
#include "test_ai_config.moc"
