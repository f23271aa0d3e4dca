// The project store: files, secret store, validation, listing order and all-or-nothing changes.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>
#include <functional>
#include <memory>

#include "common/json_text.h"
#include "storage/json_file.h"
#include "storage/project_store.h"
#include "support/failing_secret_store.h"
#include "support/failures.h"
#include "support/printing.h"
#include "support/test_files.h"

using namespace opsdesk;
using namespace Qt::Literals::StringLiterals;
using opsdesk::testing::error_of;
using opsdesk::testing::FailingSecretStore;
using opsdesk::testing::FileSizeLimit;
using opsdesk::testing::read_bytes;
using opsdesk::testing::write_bytes;
namespace json = boost::json;

// Registers Project with Qt's meta-type system so that test data columns, which QTest::addColumn
// and QFETCH carry as QVariant values, can hold Project values and lists of them.
Q_DECLARE_METATYPE(opsdesk::Project)

namespace {

// The two VPN kinds used throughout, besides NO_VPN. Validation compares kinds exactly, so
// "Atrust" or "easy  connect" with two blanks is refused, while blanks around a kind are trimmed
// away.
const QString kAtrust = QStringLiteral("aTrust");
const QString kEasy = QStringLiteral("easy connect");
using StoreOperation = std::function<void(ProjectStore&)>;

// Reduces a listing to its names in the order the store returned. Tests can then check sorting
// without spelling out every field of every project.
QStringList names(const QList<Project>& projects) {
  QStringList result;
  for (const Project& project : projects) result << project.project_name;
  return result;
}

// The rows of ProjectStoreTest::hand_edited_files (moc cannot read some of these texts).
// clang-format off
void add_hand_edited_rows() {
    // Each row gives the raw bytes of projects.json and vpn_credentials.json, and the exact list
    // that list_projects must return for them.
    QTest::addColumn<QByteArray>("projects");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QList<Project>>("listed");
    const QString pw = QStringLiteral("pw");  // what the secret store holds for every id
    // Escapes in member names and values decode to the same text as plain characters. Trimming
    // then removes the trailing tab from the name and the newline from the version, giving A"é\B
    // and 9. The escaped slash in the user reads as a plain "/".
    QTest::newRow("escapes") << QByteArray(R"([{"\u0069d": "p\u0031", "project_name": "A\"\u00e9\\B\t", "vpn_type": "a\u0054rust", "mdm_version": "9\n"}])")
        << QByteArray(R"({"p\u0031": {"vpn_\u0075ser": "u\u00e9/\/"}})")
        << QList<Project>{{u"p1"_s, u"A\"é\\B"_s, kAtrust, u"9"_s, u"ué//"_s, pw}};
    // The account key is written with an escape and still pairs with the plain id "p1". Accounts
    // are matched on decoded keys, not on the raw bytes of the file.
    QTest::newRow("an account's id escaped, its project's not") << QByteArray(R"([{"id": "p1", "project_name": "a", "vpn_type": "aTrust"}, {"id": "p2", "project_name": "b", "vpn_type": "aTrust"}])")
        << QByteArray(R"({"p\u0031": {"vpn_user": "u1"}, "p2": {"vpn_user": "u2"}})")
        << QList<Project>{{u"p1"_s, u"a"_s, kAtrust, {}, u"u1"_s, pw}, {u"p2"_s, u"b"_s, kAtrust, {}, u"u2"_s, pw}};
    // When a member repeats, the last one counts in both files. The project reads "Named" and
    // version "2". Of the two "p1" accounts the second wins, and its own repeated vpn_user gives
    // "c".
    QTest::newRow("repeated members: the last counts") << QByteArray(R"([{"id": "p1", "project_name": "First", "vpn_type": "aTrust", "mdm_version": "1", "project_name": "Named", "mdm_version": "2"}])")
        << QByteArray(R"({"p1": {"vpn_user": "a"}, "p1": {"vpn_user": "b", "vpn_user": "c"}})")
        << QList<Project>{{u"p1"_s, u"Named"_s, kAtrust, u"2"_s, u"c"_s, pw}};
    // Values that are not strings become text. The later project_name 12 overrides "x" and reads
    // "12". The array reads as compact JSON, and the account's false reads "false".
    QTest::newRow("odd member values") << QByteArray(R"([{"id": "p1", "project_name": "x", "project_name": 12, "vpn_type": "aTrust", "mdm_version": [1, {"a": null}]}])")
        << QByteArray(R"({"p1": {"vpn_user": false}})")
        << QList<Project>{{u"p1"_s, u"12"_s, kAtrust, u"[1,{\"a\":null}]"_s, u"false"_s, pw}};
    // A null or absent member reads as empty text. Unknown members are ignored, even one holding
    // its own "id" and "vpn_type" or an array nested 40 levels deep. A vpn_user nested inside
    // another member does not count as the account's user.
    QTest::newRow("null, missing and ignored members") << QByteArray(R"([{"id": "p1", "vpn_type": "aTrust", "project_name": null, "extra": {"id": "x", "vpn_type": 7, "deep": )" + QByteArray(40, '[') + "1" + QByteArray(40, ']') + "}}]")
        << QByteArray(R"({"p1": {"other": {"vpn_user": 1}, "vpn_user": null}})")
        << QList<Project>{{u"p1"_s, u""_s, kAtrust, u""_s, u""_s, pw}};
    QTest::newRow("white space and a leading U+FEFF") << QByteArray("[{\"id\": \" p1\\u3000\", \"project_name\": \"\xEF\xBB\xBF\xE5\x90\x8D \", \"vpn_type\": \"\\u00a0aTrust\", \"mdm_version\": \"\xE3\x80\x80" "9\\t\"}]")
        << QByteArray(R"({"p1": {"vpn_user": " u "}})")
        << QList<Project>{{u"p1"_s, u"\uFEFF名"_s, kAtrust, u"9"_s, u" u "_s, pw}};
    // Listing sorts by name whatever the file order: a, b, c. The NO_VPN project p2 lists no user
    // or password although the secret store holds "pw" for it. The account "gone" has no project
    // and is ignored. p1's own vpn_password in the file wins over the store.
    QTest::newRow("entries out of order, of no project and missing") << QByteArray(R"([{"id": "p1", "project_name": "b", "vpn_type": "aTrust"}, {"id": "p2", "project_name": "a", "vpn_type": "无VPN"}, {"id": "p3", "project_name": "c", "vpn_type": "aTrust"}])")
        << QByteArray(R"({"p3": {"vpn_user": "u3"}, "gone": {"vpn_user": "g"}, "p1": {"vpn_user": "u1", "vpn_password": "legacy"}})")
        << QList<Project>{{u"p2"_s, u"a"_s, NO_VPN, {}, {}, {}}, {u"p1"_s, u"b"_s, kAtrust, {}, u"u1"_s, u"legacy"_s}, {u"p3"_s, u"c"_s, kAtrust, {}, u"u3"_s, pw}};
    QTest::newRow("ids beyond ASCII") << QByteArray(R"([{"id": "项目一", "project_name": "a", "vpn_type": "aTrust"}, {"id": "é", "project_name": "b", "vpn_type": "aTrust"}])")
        << QByteArray(R"({"项目一": {"vpn_user": "u1"}, "e\u0301": {"vpn_user": "not é"}, "\u00e9": {"vpn_user": "u2"}})")
        << QList<Project>{{u"项目一"_s, u"a"_s, kAtrust, {}, u"u1"_s, pw}, {u"é"_s, u"b"_s, kAtrust, {}, u"u2"_s, pw}};
}
// clang-format on

}  // namespace

// Tests ProjectStore against a temporary directory and a secret store double. store_ is declared
// after the other two members, so it is destroyed before the secret store and the directory it was
// built from.
class ProjectStoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // The secret store the store is given. Tests read it back through secret(), write to it
  // directly, and arm failures on it with fail().
  std::unique_ptr<FailingSecretStore> secrets_;
  std::unique_ptr<ProjectStore> store_;

  // A path inside this test's own temporary directory. Every file the store touches lives there.
  QString file(const QString& name) const { return dir_->filePath(name); }
  // The raw bytes on disk. Tests compare exact bytes because formatting, member order and line
  // breaks are all part of what the store must keep.
  QByteArray projects_bytes() const { return read_bytes(file(QStringLiteral("projects.json"))); }
  QByteArray credentials_bytes() const { return read_bytes(file(QStringLiteral("vpn_credentials.json"))); }
  // Parses the credentials file as JSON. boost::json::parse throws if the file is not valid JSON,
  // which would fail the test.
  json::value credentials_json() const { return json::parse(credentials_bytes().toStdString()); }
  // An empty optional means the service holds no entry for the id. Tests use this to tell a
  // removed secret apart from one holding an empty text.
  std::optional<QString> secret(const QString& id) const {
    return secrets_->read(ProjectStore::SECRET_SERVICE, id);
  }

 private Q_SLOTS:
  // Qt Test calls init before each test function. Every test therefore starts with a new empty
  // directory, an empty secret store and a store built on both. The previous QTemporaryDir removes
  // its directory when it is replaced.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    secrets_ = std::make_unique<FailingSecretStore>();
    store_ = std::make_unique<ProjectStore>(*secrets_, dir_->path());
  }

  // Building a store creates nothing on disk. Listing, and looking up an unknown id, give empty
  // results. The directory stays empty, hidden entries included, so no temporary or marker file
  // may appear either.
  void paths_and_no_files_until_first_create() {
    QCOMPARE(store_->data_dir, dir_->path());
    QCOMPARE(store_->projects_path, file(QStringLiteral("projects.json")));
    QCOMPARE(store_->credentials_path, file(QStringLiteral("vpn_credentials.json")));
    QVERIFY(store_->list_projects().isEmpty());
    QVERIFY(!store_->get_project(QStringLiteral("x")));
    QVERIFY(QDir(dir_->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }

  // The five fields are name, kind, version, user and password. Create trims the first four,
  // keeping the inner blank of "客户A " and dropping the U+3000 after the version. The password " p
  // w " is stored exactly as given.
  void create_writes_both_files_in_their_exact_form() {
    const Project vpn = store_->create_project({QStringLiteral("  客户A "), QStringLiteral(" aTrust "),
                                               QStringLiteral(" rir13.2.0.0\u3000"), QStringLiteral("  ops "),
                                               QStringLiteral(" p w ")});
    // The pattern requires the version nibble 4 and a variant nibble of 8 to b. The id must be a
    // random, version 4 UUID written in lower case with hyphens.
    QVERIFY(QRegularExpression(
                QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(vpn.id)
                .hasMatch());
    QCOMPARE(vpn, (Project{vpn.id, QStringLiteral("客户A"), kAtrust, QStringLiteral("rir13.2.0.0"),
                           QStringLiteral("ops"), QStringLiteral(" p w ")}));
    // For a NO_VPN project the given user and password are dropped. The returned project carries
    // neither.
    const Project none = store_->create_project({QStringLiteral("B"), NO_VPN, QStringLiteral("MDM9"),
                                                QStringLiteral("ignored"), QStringLiteral("ignored")});
    QCOMPARE(none, (Project{none.id, QStringLiteral("B"), NO_VPN, QStringLiteral("MDM9"), {}, {}}));

    // The exact written form: two-space indent, members in the order id, project_name, vpn_type,
    // mdm_version, non-ASCII text written raw rather than escaped, and a final newline. Projects
    // stay in creation order in the file, even though listing sorts them.
    QCOMPARE(projects_bytes(), QStringLiteral("[\n"
                                              "  {\n"
                                              "    \"id\": \"%1\",\n"
                                              "    \"project_name\": \"客户A\",\n"
                                              "    \"vpn_type\": \"aTrust\",\n"
                                              "    \"mdm_version\": \"rir13.2.0.0\"\n"
                                              "  },\n"
                                              "  {\n"
                                              "    \"id\": \"%2\",\n"
                                              "    \"project_name\": \"B\",\n"
                                              "    \"vpn_type\": \"无VPN\",\n"
                                              "    \"mdm_version\": \"MDM9\"\n"
                                              "  }\n"
                                              "]\n")
                                   .arg(vpn.id, none.id)
                                   .toUtf8());
    // Only the VPN project gets an account entry, and it holds only vpn_user. The NO_VPN project
    // has no entry at all.
    QCOMPARE(credentials_bytes(),
             QStringLiteral("{\n  \"%1\": {\n    \"vpn_user\": \"ops\"\n  }\n}\n").arg(vpn.id).toUtf8());
    QVERIFY(!credentials_bytes().contains("p w"));  // the password lives in the secret store only
    QCOMPARE(secret(vpn.id), QStringLiteral(" p w "));
    QCOMPARE(store_->list_projects(), (QList<Project>{none, vpn}));  // "b" sorts before "客"
    QCOMPARE(store_->get_project(none.id), none);
  }

  // With CR LF line breaks (as on Windows) both files are written in the same form, also when a
  // change copies unchanged projects from the file's text.
  void files_with_windows_line_breaks() {
    // The third constructor argument is the line break used when writing. Here it is CR LF instead
    // of the default LF.
    store_ = std::make_unique<ProjectStore>(*secrets_, dir_->path(), "\r\n");
    const Project a = store_->create_project({QStringLiteral("A"), QStringLiteral("aTrust"), QStringLiteral("9"),
                                             QStringLiteral("ops"), QStringLiteral("pw")});
    const Project b = store_->create_project({QStringLiteral("B"), NO_VPN, QStringLiteral("13")});
    // Only B changes here, so A's text is carried over from the file. The expected bytes show the
    // carried-over part also ends its lines with CR LF.
    store_->update_project(b.id, {QStringLiteral("B2"), NO_VPN, QStringLiteral("13")});
    QCOMPARE(projects_bytes(), QStringLiteral("[\r\n"
                                              "  {\r\n"
                                              "    \"id\": \"%1\",\r\n"
                                              "    \"project_name\": \"A\",\r\n"
                                              "    \"vpn_type\": \"aTrust\",\r\n"
                                              "    \"mdm_version\": \"9\"\r\n"
                                              "  },\r\n"
                                              "  {\r\n"
                                              "    \"id\": \"%2\",\r\n"
                                              "    \"project_name\": \"B2\",\r\n"
                                              "    \"vpn_type\": \"无VPN\",\r\n"
                                              "    \"mdm_version\": \"13\"\r\n"
                                              "  }\r\n"
                                              "]\r\n")
                                   .arg(a.id, b.id)
                                   .toUtf8());
    QCOMPARE(credentials_bytes(),
             QStringLiteral("{\r\n  \"%1\": {\r\n    \"vpn_user\": \"ops\"\r\n  }\r\n}\r\n").arg(a.id).toUtf8());
    // A store reads back files with CR LF line breaks as well as those it writes with LF.
    QCOMPARE(store_->list_projects().size(), 2);
  }

  // The first create writes the credentials file even when no project needs an account. It holds
  // an empty object, and nothing goes to the secret store.
  void first_project_without_vpn_writes_an_empty_credentials_object() {
    store_->create_project({QStringLiteral("A"), NO_VPN, QStringLiteral("9")});
    QCOMPARE(credentials_bytes(), QByteArray("{}\n"));
    QCOMPARE(secrets_->size(), 0);
  }

  // A VPN kind with no account still gets an entry, with an empty vpn_user. An empty password
  // creates no secret-store entry.
  void vpn_kind_with_empty_account_and_password() {
    const Project p = store_->create_project({QStringLiteral("A"), kEasy, QStringLiteral("9")});
    QCOMPARE(credentials_json(),
             json::value(json::object{{p.id.toStdString(), json::object{{"vpn_user", ""}}}}));
    QVERIFY(!secret(p.id));
  }

// clang-format off
  void validation_data() {
    // The rows fix the order of the checks: empty name, then empty version, then unknown kind,
    // then a name already taken. The "bad" kind in the first row and the " " version in the third
    // are never reached by the earlier check. An empty message means the input is accepted.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("message");
    const QString exists = QStringLiteral("项目名称已存在。");
    QTest::newRow("empty name first") << "" << "bad" << "" << QStringLiteral("项目名称不能为空。");
    // U+3000, U+00A0 and the ASCII space all count as blank, so this name counts as empty.
    QTest::newRow("blank name") << QStringLiteral("\u3000\u00a0 ") << kAtrust << "9" << QStringLiteral("项目名称不能为空。");
    QTest::newRow("empty version before kind") << "N" << "bad" << " " << QStringLiteral("MDM版本号不能为空。");
    QTest::newRow("unknown kind") << "N" << "VPN" << "9" << QStringLiteral("VPN登录方式无效。");
    QTest::newRow("kind in other case") << "N" << "Atrust" << "9" << QStringLiteral("VPN登录方式无效。");
    QTest::newRow("kind with other inner spaces") << "N" << "easy  connect" << "9" << QStringLiteral("VPN登录方式无效。");
    // The name clashes with an existing one, but the invalid kind is reported first.
    QTest::newRow("kind before duplicate") << "Straße" << "x" << "9" << QStringLiteral("VPN登录方式无效。");
    QTest::newRow("same name") << "Straße" << kAtrust << "9" << exists;
    // Names compare after trimming and full case folding. "ß" folds to "ss", so " STRAßE ",
    // "STRASSE" and "Straße" are all the same name.
    QTest::newRow("other case and spaces") << " STRAßE " << kAtrust << "9" << exists;
    QTest::newRow("full case folding") << "STRASSE" << kAtrust << "9" << exists;
    // "Strasse 2" folds to a different name, so create succeeds. The update that follows then
    // collides with the name this create just took.
    QTest::newRow("different name") << "Strasse 2" << kAtrust << "9" << QString();
    QTest::newRow("a name that is its own folded form") << QStringLiteral("客户 A") << kAtrust << "9" << exists;
    QTest::newRow("a name written with an escape") << QStringLiteral("引号\"名") << kAtrust << "9" << exists;
    // The Kelvin sign folds to "k", so this name clashes with the existing "客户 k".
    QTest::newRow("a Kelvin sign") << QStringLiteral("客户 \u212A") << kAtrust << "9" << exists;
  }
// clang-format on
  void validation() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, version);
    QFETCH(QString, message);
    // The five projects serve the rows. "Straße" is for folding, "Other" is the project each
    // update targets, "客户 a" and "客户 k" are for case and Kelvin folding, and the quoted name is
    // stored escaped in the JSON file.
    const Project existing = store_->create_project({QStringLiteral("Straße"), kAtrust, QStringLiteral("9")});
    const Project other = store_->create_project({QStringLiteral("Other"), kAtrust, QStringLiteral("9")});
    store_->create_project({QStringLiteral("客户 a"), kAtrust, QStringLiteral("9")});
    store_->create_project({QStringLiteral("引号\"名"), kAtrust, QStringLiteral("9")});
    store_->create_project({QStringLiteral("客户 k"), kAtrust, QStringLiteral("9")});
    // A refused change must leave projects.json byte for byte as it was. The snapshot is checked
    // in each error row.
    const QByteArray before = projects_bytes();

    // The create runs before the update. In an accepted row the update on "other" therefore meets
    // the name the create has just taken.
    const QString created = error_of([&] { store_->create_project({name, kind, version}); });
    // On update the project's own name does not count, another project's does.
    const QString updated = error_of([&] { store_->update_project(other.id, {name, kind, version}); });
    if (message.isEmpty()) {
      QCOMPARE(created, QStringLiteral("<no error>"));
      QCOMPARE(updated, QStringLiteral("项目名称已存在。"));  // the name the create just took
    } else {
      QCOMPARE(created, message);
      QCOMPARE(updated, message);
      QCOMPARE(projects_bytes(), before);
    }
    // Renaming a project to its own name in another letter case is allowed.
    QCOMPARE(store_->update_project(existing.id, {QStringLiteral("STRASSE"), kAtrust, QStringLiteral("9")})
                 .project_name,
             QStringLiteral("STRASSE"));
  }

  // With an unknown id, update reports the missing project, even though its empty name and version
  // and its "bad" kind would each fail validation. Delete has its own message for the same case.
  void missing_project_is_reported_before_the_fields() {
    store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9")});
    QCOMPARE(error_of([&] { store_->update_project(QStringLiteral("nope"), {u""_s, u"bad"_s, u""_s}); }),
             QStringLiteral("项目不存在，无法修改。"));
    QCOMPARE(error_of([&] { store_->delete_project(QStringLiteral("nope")); }),
             QStringLiteral("项目不存在，无法删除。"));
  }

  // The sort key is the lower-cased name compared by Unicode code point, and ties keep file order.
  // "Alpha", "ALPHA" and "alpha" all give "alpha", so ids 2, 3 and 9 stay in that order. "zed"
  // comes before "éclair" because U+007A is below U+00E9.
  void listing_sorts_by_lower_case_name_and_keeps_file_order_for_ties() {
    const char* file_names[] = {"beta", "Alpha",      "ALPHA",  "éclair", "Zed",
                                "中文", "\U0001F600", "\uFF21", "alpha"};
    json::array array;
    // Ids "1" to "9" follow file order, so ties can be told apart by id.
    int n = 0;
    for (const char* name : file_names)
      array.push_back(
          json::object{{"id", std::to_string(++n)}, {"project_name", name}, {"vpn_type", "aTrust"}});
    write_bytes(file(QStringLiteral("projects.json")), QByteArray::fromStdString(json::serialize(array)));
    // Code point order puts U+FF21 (lower-cased to U+FF41) before U+1F600, which UTF-16 order would not.
    QCOMPARE(names(store_->list_projects()),
             QStringList({u"Alpha"_s, u"ALPHA"_s, u"alpha"_s, u"beta"_s, u"Zed"_s, u"éclair"_s, u"中文"_s,
                          u"\uFF21"_s, u"\U0001F600"_s}));

    // Enough equal keys that a sort which does not keep ties in order visibly reorders them.
    json::array many;
    QStringList ties, after;
    // Every third id gets "b", 20 in all. The other 40 alternate "A" and "a", which all lower to
    // "a". Ids 1, 2, 4, 5, 7 and so on must then come out in file order, ahead of 3, 6, 9 and the
    // rest.
    for (int i = 1; i <= 60; ++i) {
      const char* name = i % 3 == 0 ? "b" : (i % 2 == 0 ? "a" : "A");
      many.push_back(json::object{{"id", std::to_string(i)}, {"project_name", name}, {"vpn_type", "aTrust"}});
      (i % 3 == 0 ? after : ties).append(QString::number(i));
    }
    write_bytes(file(QStringLiteral("projects.json")), QByteArray::fromStdString(json::serialize(many)));
    QStringList ids;
    for (const Project& project : store_->list_projects()) ids.append(project.id);
    QCOMPARE(ids, ties + after);

    // Keys that agree in more than their first 24 bytes, one of them written with an escape.
    write_bytes(file(QStringLiteral("projects.json")), QByteArray(R"([
      {"id": "1", "project_name": "客户项目客户项目客户项目B", "vpn_type": "aTrust"},
      {"id": "2", "project_name": "\u5ba2户项目客户项目客户项目a", "vpn_type": "aTrust"},
      {"id": "3", "project_name": "客户项目客户项目客户项目", "vpn_type": "aTrust"}])"));
    ids.clear();
    for (const Project& project : store_->list_projects()) ids.append(project.id);
    QCOMPARE(ids, QStringList({u"3"_s, u"2"_s, u"1"_s}));
  }

  // Enough projects that ids meet in the password lookup, some without a stored password and
  // stored passwords of no project.
  void every_project_gets_its_own_password() {
    // 600 projects, every seventh with a CJK id. Ids with i divisible by 5 get no secret. Another
    // 600 secrets, under "gone" ids, belong to no project. Each listed project must get exactly
    // its own secret or none.
    json::array projects;
    json::object accounts;
    for (int i = 0; i < 600; ++i) {
      const std::string id = (i % 7 == 0 ? "项目" : "p") + std::to_string(i);
      projects.push_back(json::object{{"id", id}, {"project_name", "n" + std::to_string(i)}, {"vpn_type", "aTrust"}});
      accounts[id] = json::object{{"vpn_user", "u"}};
      if (i % 5 != 0) secrets_->write(ProjectStore::SECRET_SERVICE, QString::fromStdString(id), u"pw%1"_s.arg(i));
      secrets_->write(ProjectStore::SECRET_SERVICE, u"gone%1"_s.arg(i), u"x"_s);
    }
    write_bytes(file(QStringLiteral("projects.json")), QByteArray::fromStdString(json::serialize(projects)));
    write_bytes(file(QStringLiteral("vpn_credentials.json")), QByteArray::fromStdString(json::serialize(accounts)));
    const QList<Project> listed = store_->list_projects();
    QCOMPARE(listed.size(), 600);
    for (const Project& project : listed) {
      // Names are "n" followed by the index, so dropping the first character gives back the i that
      // chose the password.
      const int i = project.project_name.mid(1).toInt();
      QCOMPARE(project.vpn_password, i % 5 != 0 ? u"pw%1"_s.arg(i) : QString());
    }
  }

  // The account " u " is trimmed to "u", while the password keeps its blanks on both sides.
  void accounts_trimmed_passwords_kept_and_kind_switches() {
    Project p = store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"),
                                       QStringLiteral(" u "), QStringLiteral("  secret  ")});
    QCOMPARE(p.vpn_user, QStringLiteral("u"));
    QCOMPARE(store_->get_project(p.id)->vpn_password, QStringLiteral("  secret  "));

    // Switching to no VPN removes the account and the secret; switching back starts empty.
    p = store_->update_project(p.id, {QStringLiteral("A"), NO_VPN, QStringLiteral("9"), QStringLiteral("u"),
                               QStringLiteral("x")});
    // Switching to NO_VPN empties the user, writes an empty credentials object and removes the
    // secret, even though a user and password were passed.
    QCOMPARE(p.vpn_user, QString());
    QCOMPARE(credentials_bytes(), QByteArray("{}\n"));
    QVERIFY(!secret(p.id));
    // Switching back to a VPN kind carries over nothing. The old account and password are gone.
    p = store_->update_project(p.id, {QStringLiteral("A"), kEasy, QStringLiteral("9")});
    QCOMPARE(*store_->get_project(p.id), (Project{p.id, u"A"_s, kEasy, u"9"_s, {}, {}}));

    // An empty password removes the secret-store entry.
    store_->update_project(p.id, {QStringLiteral("A"), kEasy, QStringLiteral("9"), {}, QStringLiteral("pw")});
    // A password given later with an empty user is still stored. Clearing it in the next update
    // removes the entry altogether.
    QCOMPARE(secret(p.id), QStringLiteral("pw"));
    store_->update_project(p.id, {QStringLiteral("A"), kEasy, QStringLiteral("9"), {}, {}});
    QVERIFY(!secret(p.id));
  }

  // Values come back exactly as typed: a leading U+FEFF (a text pasted from a file saved with
  // a byte order mark) is a character like any other.
  void text_is_kept_exactly_as_typed() {
    // U+FEFF leads all four text fields. A second store on the same directory and secret store
    // reads them back, so the check covers what was actually saved.
    const QString bom_name = QStringLiteral("\uFEFFAlpha");
    const Project marked = store_->create_project(
        {bom_name, kAtrust, QStringLiteral("\uFEFF9"), QStringLiteral("\uFEFFops"), QStringLiteral("\uFEFFsecret")});
    const Project plain = store_->create_project({QStringLiteral("Alpha"), kAtrust, QStringLiteral("9")});
    ProjectStore fresh(*secrets_, dir_->path());
    QCOMPARE(*fresh.get_project(marked.id), (Project{marked.id, bom_name, kAtrust, u"\uFEFF9"_s, u"\uFEFFops"_s,
                                                     u"\uFEFFsecret"_s}));
    QCOMPARE(fresh.get_project(plain.id)->project_name, QStringLiteral("Alpha"));
    // Saving the marked project again is no clash with the plain one.
    fresh.update_project(marked.id, {bom_name, kAtrust, QStringLiteral("10")});
    QCOMPARE(fresh.get_project(marked.id)->mdm_version, QStringLiteral("10"));
  }

  // The secret store cannot hold a secret with U+0000 in it; it is refused, nothing is written.
  void password_with_a_null_character_is_refused() {
    // The refusal is checked on both create and update, with the same message.
    const QString message = QStringLiteral("VPN密码中不能含有空字符（U+0000），系统密钥环无法保存这样的密码。");
    // The password is built from parts so that the NUL character sits inside it, between "ab" and
    // "cd".
    const QString password = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    QCOMPARE(error_of([&] { store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, password}); }),
             message);
    // The refused first create leaves no projects.json behind. The password check comes before
    // anything is written.
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("projects.json"))));
    const Project p = store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, QStringLiteral("x")});
    QCOMPARE(error_of([&] { store_->update_project(p.id, {QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, password}); }),
             message);
    // The refused update leaves the earlier secret "x" in place.
    QCOMPARE(secret(p.id), QStringLiteral("x"));
  }

  // Renaming A to "Z" keeps it first in the file, although Z would sort after B in a listing. Its
  // account also stays the first entry of the credentials object, now with the new user.
  void update_keeps_place_and_entry_order() {
    const Project a =
        store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), QStringLiteral("a")});
    const Project b =
        store_->create_project({QStringLiteral("B"), kAtrust, QStringLiteral("9"), QStringLiteral("b")});
    store_->update_project(a.id, {QStringLiteral("Z"), kAtrust, QStringLiteral("12"), QStringLiteral("a2")});
    const json::array projects = json::parse(projects_bytes().toStdString()).as_array();
    QCOMPARE(projects[0].at("project_name"), json::value("Z"));
    QCOMPARE(projects[1].at("id"), json::value(b.id.toStdString()));
    const json::value credentials_value = credentials_json();
    const json::object& credentials = credentials_value.as_object();
    QCOMPARE(credentials.begin()->key(), json::string_view(a.id.toStdString()));
    QCOMPARE(credentials.begin()->value().at("vpn_user"), json::value("a2"));
  }

  // Deleting A removes its project, its account and its secret. B stays, and so does the
  // hand-added "orphan" account of no project, kept after B's entry.
  void delete_removes_only_its_own_entry() {
    const Project a = store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"),
                                             QStringLiteral("a"), QStringLiteral("pa")});
    const Project b = store_->create_project({QStringLiteral("B"), kAtrust, QStringLiteral("9"),
                                             QStringLiteral("b"), QStringLiteral("pb")});
    json::object credentials = credentials_json().as_object();
    credentials["orphan"] = json::object{{"vpn_user", "o"}};
    write_bytes(file(QStringLiteral("vpn_credentials.json")),
                QByteArray::fromStdString(json::serialize(credentials)));

    store_->delete_project(a.id);
    QCOMPARE(store_->list_projects(), (QList<Project>{b}));
    QVERIFY(!secret(a.id));
    QCOMPARE(secret(b.id), QStringLiteral("pb"));
    QCOMPARE(credentials_json(),
             json::value(json::object{{b.id.toStdString(), json::object{{"vpn_user", "b"}}},
                                      {"orphan", json::object{{"vpn_user", "o"}}}}));
  }

  // Legacy files keep vpn_password in the account entry. p1 also carries an unknown "extra"
  // member, and "gone" is an account of no project.
  void legacy_passwords_move_to_the_secret_store() {
    write_bytes(file(QStringLiteral("projects.json")),
                R"([{"id": "p1", "project_name": "One", "vpn_type": "aTrust", "mdm_version": "9", "extra": 1},
                    {"id": "p2", "project_name": "Two", "vpn_type": "aTrust", "mdm_version": "9"}])");
    write_bytes(file(QStringLiteral("vpn_credentials.json")),
                R"({"p1": {"vpn_user": "u1", "vpn_password": " old "},
                    "p2": {"vpn_user": "u2", "vpn_password": ""},
                    "gone": {"vpn_user": "g", "vpn_password": "orphaned"}})");
    secrets_->write(ProjectStore::SECRET_SERVICE, QStringLiteral("p2"), QStringLiteral("from store"));
    // Reading alone moves nothing. The passwords still come from the file at this point.
    const QList<Project> before = store_->list_projects();
    // The file's own member wins over the secret store, even when it is empty.
    QCOMPARE(before[0].vpn_password, QStringLiteral(" old "));
    QCOMPARE(before[1].vpn_password, QString());

    // Any change moves the legacy passwords. The vpn_password members and the unknown "extra"
    // member vanish from the files. p1's password goes to the secret store, and p2's empty one
    // removes the stored "from store". The orphan's password moves too. The first two listed
    // projects are unchanged, since "Zed" sorts last.
    store_->create_project({QStringLiteral("Zed"), NO_VPN, QStringLiteral("9")});
    QVERIFY(!credentials_bytes().contains("vpn_password"));
    QVERIFY(!projects_bytes().contains("extra"));
    QCOMPARE(secret(QStringLiteral("p1")), QStringLiteral(" old "));
    QVERIFY(!secret(QStringLiteral("p2")));
    QCOMPARE(secret(QStringLiteral("gone")), QStringLiteral("orphaned"));
    QCOMPARE(store_->list_projects().mid(0, 2), before);
  }

  // The id " 7 " is trimmed and then pairs with account "7". 12.5 reads "12.5", null reads "",
  // true reads "true", and the kind is trimmed to "aTrust".
  void member_values_become_trimmed_text() {
    write_bytes(file(QStringLiteral("projects.json")),
                R"([{"id": " 7 ", "project_name": 12.5, "vpn_type": " aTrust ", "mdm_version": null}])");
    write_bytes(file(QStringLiteral("vpn_credentials.json")), R"({"7": {"vpn_user": true}})");
    QCOMPARE(store_->list_projects(),
             (QList<Project>{{u"7"_s, u"12.5"_s, kAtrust, u""_s, u"true"_s, u""_s}}));
    // The kind with blanks around it is written back trimmed at the next change.
    store_->create_project({QStringLiteral("N"), kAtrust, QStringLiteral("9")});
    // Writing back uses the trimmed kind, so the stored text changes even though the project was
    // not edited.
    QCOMPARE(json::parse(projects_bytes().toStdString()).at(0).at("vpn_type"), json::value("aTrust"));
  }

// clang-format off
  // Files as a person may have edited them. Whatever form they take, listing reads them as the
  // written form would read, and a change writes every value back in the written form.
  void hand_edited_files_data() {
    // The rows are built outside the class by add_hand_edited_rows.
    add_hand_edited_rows();
  }
// clang-format on
  void hand_edited_files() {
    QFETCH(QByteArray, projects);
    QFETCH(QByteArray, credentials);
    QFETCH(QList<Project>, listed);
    // "pw" is stored under every id the rows use, both spellings of é included. Any VPN project
    // without a password in its file then lists with "pw".
    for (const char* id : {"p1", "p2", "p3", "项目一", "é", "e\u0301"})
      secrets_->write(ProjectStore::SECRET_SERVICE, QString::fromUtf8(id), QStringLiteral("pw"));
    write_bytes(file(QStringLiteral("projects.json")), projects);
    write_bytes(file(QStringLiteral("vpn_credentials.json")), credentials);
    QCOMPARE(store_->list_projects(), listed);

    // Creating an unrelated NO_VPN project rewrites both files. Apart from the new project the
    // listing must not change, and each file must equal its own written form plus the final
    // newline.
    const Project added = store_->create_project({QStringLiteral("Zed"), NO_VPN, QStringLiteral("9")});
    QList<Project> relisted = store_->list_projects();
    // The new project is removed by id, wherever the sort placed it.
    relisted.removeIf([&added](const Project& project) { return project.id == added.id; });
    QCOMPARE(relisted, listed);
    for (const QByteArray& written : {projects_bytes(), credentials_bytes()}) {
      const std::string text = written.toStdString();
      QCOMPARE(text, json_written_form(json::parse(text)) + "\n");
    }
  }

  // Files in the written form where one project or account was touched by hand: a change copies
  // the untouched ones and writes the touched one in the written form again, with the store's
  // line breaks throughout.
  void nearly_written_files_data() {
    // In each row, "from" is replaced by "to" in whichever file contains it. "newline" is the line
    // break of the store that then changes the files.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("newline");
    // An empty "from" replaces nothing, so the files stay exactly as the store wrote them.
    QTest::newRow("untouched") << QByteArray() << QByteArray() << QByteArray("\n");
    QTest::newRow("a member added") << QByteArray("\"9\"\n  }") << QByteArray("\"9\",\n    \"note\": \"x\"\n  }")
                                    << QByteArray("\n");
    QTest::newRow("members reordered")
        << QByteArray("\"project_name\": \"B\",\n    \"vpn_type\": \"aTrust\"")
        << QByteArray("\"vpn_type\": \"aTrust\",\n    \"project_name\": \"B\"") << QByteArray("\n");
    QTest::newRow("indented by three") << QByteArray("\n    \"project_name\": \"B\"")
                                       << QByteArray("\n   \"project_name\": \"B\"") << QByteArray("\n");
    QTest::newRow("a tab for a blank") << QByteArray("\n    \"project_name\": \"C\"")
                                       << QByteArray("\n\t   \"project_name\": \"C\"") << QByteArray("\n");
    QTest::newRow("a blank before a brace") << QByteArray("\"u1\"\n  }") << QByteArray("\"u1\" \n  }")
                                            << QByteArray("\n");
    QTest::newRow("a value escaped") << QByteArray("\"B\"") << QByteArray("\"\\u0042\"") << QByteArray("\n");
    QTest::newRow("a blank before an id's colon") << QByteArray("\": {") << QByteArray("\" : {") << QByteArray("\n");
    QTest::newRow("projects joined by other blanks") << QByteArray("},\n  {") << QByteArray("}\n  ,{")
                                                     << QByteArray("\n");
    QTest::newRow("accounts joined by other blanks") << QByteArray("},\n  \"") << QByteArray("}\n  ,\"")
                                                     << QByteArray("\n");
    // The files were written with LF, and the store that changes them writes CR LF. Every line of
    // the result must use CR LF.
    QTest::newRow("read with LF, written with CR LF") << QByteArray() << QByteArray() << QByteArray("\r\n");
    // A single CR LF inside an LF file. The store's LF must then hold for the whole result.
    QTest::newRow("one line break CR LF") << QByteArray("\"C\",\n") << QByteArray("\"C\",\r\n")
                                          << QByteArray("\n");
  }
  void nearly_written_files() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, newline);
    QList<Project> created;
    for (const char* name : {"A", "B", "C"})
      created << store_->create_project({QString::fromUtf8(name), kAtrust, QStringLiteral("9"),
                                         QStringLiteral("u%1").arg(created.size()), QStringLiteral("pw")});
    // The replacement must land in at least one file, or a row would silently test only the
    // untouched case.
    bool touched = from.isEmpty();
    for (const QString& name : {QStringLiteral("projects.json"), QStringLiteral("vpn_credentials.json")}) {
      QByteArray text = read_bytes(file(name));
      if (from.isEmpty() || !text.contains(from)) continue;
      write_bytes(file(name), text.replace(from, to));
      touched = true;
    }
    QVERIFY(touched);
    // A new store with the row's line break, so the files it reads were written by another store.
    store_ = std::make_unique<ProjectStore>(*secrets_, dir_->path(), std::string(newline.constData()));
    // Only A changes. B and C, one of them possibly touched by hand, are carried over or
    // rewritten.
    store_->update_project(created[0].id, {QStringLiteral("A2"), kAtrust, QStringLiteral("9"), QStringLiteral("u0")});
    for (const QByteArray& written : {projects_bytes(), credentials_bytes()}) {
      const std::string text = written.toStdString();
      // Whatever the row did, each whole file must come out in the written form, with the store's
      // line break and a final one.
      QCOMPARE(text, json_written_form(json::parse(text), newline.toStdString()) + newline.toStdString());
    }
    QCOMPARE(names(store_->list_projects()), (QStringList{u"A2"_s, u"B"_s, u"C"_s}));
    // B's account was "u1", because created.size() was 1 when B was created. It must still pair
    // with B after the rewrite.
    QCOMPARE(store_->get_project(created[1].id)->vpn_user, u"u1"_s);
  }

// clang-format off
  void faulty_files_fail_every_operation_data() {
    // Each row gives the two files' bytes and the message every operation must fail with.
    QTest::addColumn<QByteArray>("projects");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QString>("message");
    const QByteArray good =
        R"([{"id": "p1", "project_name": "One", "vpn_type": "aTrust", "mdm_version": "9"}])";
    QTest::newRow("projects not an array") << QByteArray("{}") << QByteArray("[]") << QStringLiteral("projects.json 格式错误，应为项目数组。");
    QTest::newRow("project not an object") << QByteArray(R"([{"id": "a", "vpn_type": "aTrust"}, "x"])") << QByteArray("{}") << QStringLiteral("projects.json 中存在无效项目。");
    QTest::newRow("empty id") << QByteArray(R"([{"id": " ", "vpn_type": "aTrust"}])") << QByteArray("{}") << QStringLiteral("projects.json 中存在空或重复的项目ID。");
    // " a" trims to "a", so the ids repeat. The second project's invalid kind is not reported,
    // because ids are checked first.
    QTest::newRow("repeated id") << QByteArray(R"([{"id": "a", "vpn_type": "aTrust"}, {"id": " a", "vpn_type": "x"}])") << QByteArray("{}") << QStringLiteral("projects.json 中存在空或重复的项目ID。");
    QTest::newRow("repeated id, valid projects") << QByteArray(R"([{"id": "a", "vpn_type": "aTrust"}, {"id": "b", "vpn_type": "无VPN"}, {"id": "a", "vpn_type": "无VPN"}])") << QByteArray("{}") << QStringLiteral("projects.json 中存在空或重复的项目ID。");
    // The escaped id and the plain one count as the same id once the escape is decoded.
    QTest::newRow("repeated id, once escaped") << QByteArray(R"([{"id": "项目\u0041", "vpn_type": "aTrust"}, {"id": "项目A", "vpn_type": "无VPN"}])") << QByteArray("{}") << QStringLiteral("projects.json 中存在空或重复的项目ID。");
    // The kind error names the project by its trimmed name.
    QTest::newRow("missing kind, named") << QByteArray(R"([{"id": "a", "project_name": " 客户 "}])") << QByteArray("{}") << QStringLiteral("项目 客户 的 VPN 登录方式无效。");
    // A project without a name is named by its id in the kind error.
    QTest::newRow("kind in other case, unnamed") << QByteArray(R"([{"id": "a1", "vpn_type": "ATRUST"}])") << QByteArray("{}") << QStringLiteral("项目 a1 的 VPN 登录方式无效。");
    QTest::newRow("credentials not an object") << good << QByteArray("[]") << QStringLiteral("vpn_credentials.json 格式错误，应为对象。");
    QTest::newRow("credentials entry not an object") << good << QByteArray(R"({"p1": "secret"})") << QStringLiteral("vpn_credentials.json 中存在无效账号密码记录。");
    QTest::newRow("projects invalid JSON") << QByteArray("[") << QByteArray("[]") << QStringLiteral("projects.json 不是有效 JSON：JSON 内容不完整（第 1 行第 2 列）");
    // A byte order mark before the credentials JSON is a syntax error at column 1, unlike a U+FEFF
    // inside a string value.
    QTest::newRow("credentials invalid JSON") << good << QByteArray("\xEF\xBB\xBF{}") << QStringLiteral("vpn_credentials.json 不是有效 JSON：语法错误（第 1 行第 1 列）");
    // The byte 0xFE sits at index 2, after '[' at 0 and '"' at 1. It is reported as a read
    // failure, not as a JSON error.
    QTest::newRow("projects not UTF-8") << QByteArray("[\"\xFE\"]") << QByteArray("{}") << QStringLiteral("读取 projects.json 失败：位置 2 的字节 0xfe 不是有效的 UTF-8 编码");
  }
// clang-format on
  void faulty_files_fail_every_operation() {
    // All five operations must fail with the row's message, including lookups and an unrelated
    // create. After each one both files keep their exact bytes.
    QFETCH(QByteArray, projects);
    QFETCH(QByteArray, credentials);
    QFETCH(QString, message);
    write_bytes(file(QStringLiteral("projects.json")), projects);
    write_bytes(file(QStringLiteral("vpn_credentials.json")), credentials);
    const QList<std::pair<const char*, StoreOperation>> operations = {
        {"list", [](ProjectStore& s) { s.list_projects(); }},
        {"get", [](ProjectStore& s) { s.get_project(QStringLiteral("p1")); }},
        {"create",
         [](ProjectStore& s) { s.create_project({QStringLiteral("New"), kAtrust, QStringLiteral("9")}); }},
        {"update",
         [](ProjectStore& s) { s.update_project(QStringLiteral("p1"), {u"One"_s, kAtrust, u"9"_s}); }},
        {"delete", [](ProjectStore& s) { s.delete_project(QStringLiteral("p1")); }},
    };
    for (const auto& [name, operation] : operations) {
      QCOMPARE(error_of([&] { operation(*store_); }), message);
      QCOMPARE(projects_bytes(), projects);  // a failed operation writes nothing
      QCOMPARE(credentials_bytes(), credentials);
    }
  }

  // A directory named projects.json cannot be read as a file. Only the prefix is checked, because
  // the rest of the message comes from the system.
  void unreadable_file_is_reported() {
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("projects.json")));
    QVERIFY(
        error_of([&] { store_->list_projects(); }).startsWith(QStringLiteral("读取 projects.json 失败：")));
  }

  // When reading the secret store fails, listing reports the locked keyring instead of showing an
  // empty password.
  void locked_keyring_is_not_read_as_an_empty_password() {
    const Project p =
        store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, QStringLiteral("pw")});
    // Reads now fail with the locked error. The last two arguments are passed through to the
    // double as they stand.
    secrets_->fail(FailingSecretStore::Operation::Read, SecretStoreError::Kind::Locked, 0, -1);
    const QString locked = error_of([&] { store_->list_projects(); });
    QVERIFY2(locked.contains(QStringLiteral("密钥环已锁定")), qPrintable(locked));
    // Saving now must not erase the real password either.
    QCOMPARE(error_of([&] { store_->update_project(p.id, {u"A"_s, kAtrust, u"9"_s, {}, {}}); }), locked);
    // After recovery the secret written at create time is still there, so the failed update erased
    // nothing.
    secrets_->recover();
    QCOMPARE(store_->get_project(p.id)->vpn_password, QStringLiteral("pw"));
  }

  // A change either completes or leaves the files and the secret store as they were.
  void failed_secret_store_leaves_everything_as_it_was() {
    // The very first create: no file existed, none is left behind.
    secrets_->fail(FailingSecretStore::Operation::Write);
    // The first create fails at the secret write. Neither file may exist afterwards.
    const QString first = error_of([&] {
      store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, QStringLiteral("pw")});
    });
    QCOMPARE(first,
             QStringLiteral("无法使用系统密钥环保存或读取 VPN 密码：secret store failure for the test"));
    QVERIFY(!QFileInfo::exists(store_->projects_path));
    QVERIFY(!QFileInfo::exists(store_->credentials_path));
    const Project a =
        store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, QStringLiteral("pw")});

    // A legacy password moves during the next change; the store fails on the second write.
    json::object credentials = credentials_json().as_object();
    // The orphan's legacy password must move during the next change, which gives that change more
    // than one secret-store write.
    credentials["orphan"] = json::object{{"vpn_user", "o"}, {"vpn_password", "legacy"}};
    write_bytes(store_->credentials_path, QByteArray::fromStdString(json::serialize(credentials)));
    const QByteArray projects_before = projects_bytes(), credentials_before = credentials_bytes();
    secrets_->fail(FailingSecretStore::Operation::Write, SecretStoreError::Kind::Unavailable, 1);
    QVERIFY(error_of([&] {
              store_->update_project(a.id, {QStringLiteral("A2"), kAtrust, QStringLiteral("9"), {},
                                     QStringLiteral("new")});
            }).startsWith(QStringLiteral("无法使用系统密钥环")));
    // After the failed update both files keep their bytes. a's secret is still "pw", and the
    // orphan's password never reached the secret store.
    QCOMPARE(projects_bytes(), projects_before);
    QCOMPARE(credentials_bytes(), credentials_before);
    QCOMPARE(secret(a.id), QStringLiteral("pw"));
    QVERIFY(!secret(QStringLiteral("orphan")));

    // Removing fails while deleting.
    secrets_->fail(FailingSecretStore::Operation::Remove);
    // Delete fails when its secret cannot be removed. The project file stays the same, and the
    // project still lists its password.
    QVERIFY(error_of([&] { store_->delete_project(a.id); }).startsWith(QStringLiteral("无法使用系统密钥环")));
    QCOMPARE(projects_bytes(), projects_before);
    QCOMPARE(store_->get_project(a.id)->vpn_password, QStringLiteral("pw"));

    // Retrying the same create after a failure succeeds instead of finding the name taken.
    secrets_->fail(FailingSecretStore::Operation::Write);
    QVERIFY(error_of([&] {
              store_->create_project({u"B"_s, kAtrust, u"9"_s, {}, u"pb"_s});
            }).startsWith(u"无法使用"_s));
    // The failed create left no project named B, so the same create now succeeds instead of
    // reporting the name as taken.
    QCOMPARE(store_->create_project({u"B"_s, kAtrust, u"9"_s, {}, u"pb"_s}).vpn_password,
             QStringLiteral("pb"));
  }

  void failed_credentials_write_puts_back_projects_and_secrets() {
    const Project a =
        store_->create_project({QStringLiteral("A"), kAtrust, QStringLiteral("9"), {}, QStringLiteral("pw")});
    // A long account of a project that no longer exists makes vpn_credentials.json the larger
    // file, so a file size limit between the two sizes fails only its write.
    json::object credentials = credentials_json().as_object();
    // An 8192-character user makes the credentials file larger than the 4096-byte limit, while
    // projects.json stays below it.
    credentials["orphan"] = json::object{{"vpn_user", std::string(8192, 'o')}};
    write_bytes(store_->credentials_path, QByteArray::fromStdString(json::serialize(credentials)));
    const QByteArray projects_before = projects_bytes(), credentials_before = credentials_bytes();

    QString message;
    {
      // The limit lasts only for this block. The checks after it, and any later writes, run
      // without it.
      FileSizeLimit limit(4096);
      message = error_of([&] {
        store_->update_project(a.id, {QStringLiteral("A2"), kAtrust, QStringLiteral("9"), {},
                               QStringLiteral("new")});
      });
    }
    // The message names the credentials file. projects.json, the secret and the directory must all
    // be as before, with no ".*.tmp" file left behind.
    QVERIFY2(message.startsWith(QStringLiteral("写入 vpn_credentials.json 失败：")), qPrintable(message));
    QCOMPARE(projects_bytes(), projects_before);
    QCOMPARE(credentials_bytes(), credentials_before);
    QCOMPARE(secret(a.id), QStringLiteral("pw"));
    QVERIFY(QDir(dir_->path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
  }

  // What a user arranged around the files survives every change, a failed one included:
  // "projects.json" kept as a link into a synced folder stays that link, and
  // "vpn_credentials.json" made private with chmod 600 stays private.
  void linked_and_private_files_survive_changes() {
    // After moving projects.json into "synced", replacing it with a link there and making the
    // credentials file mode 600, the test runs two changes that succeed and one that fails.
    const Project a = store_->create_project({u"A"_s, kAtrust, u"9"_s, u"u"_s, u"pa"_s});
    const QString synced = file(QStringLiteral("synced"));
    const QString linked = synced + u"/projects.json";
    QVERIFY(QDir().mkpath(synced));
    QVERIFY(QFile::rename(store_->projects_path, linked));
    // The link target is relative, so it resolves against the link's own directory, the temporary
    // directory.
    QVERIFY(::symlink("synced/projects.json", QFile::encodeName(store_->projects_path).constData()) == 0);
    const QByteArray credentials_path = QFile::encodeName(store_->credentials_path);
    QVERIFY(::chmod(credentials_path.constData(), 0600) == 0);

    const Project b = store_->create_project({u"B"_s, kEasy, u"9"_s, u"v"_s, u"pb"_s});
    store_->update_project(a.id, {u"A2"_s, kAtrust, u"9"_s, u"u2"_s, u"pa"_s});
    const QByteArray projects_before = read_bytes(linked);
    secrets_->fail(FailingSecretStore::Operation::Write);
    QVERIFY(error_of([&] {
              store_->update_project(b.id, {u"B2"_s, kEasy, u"9"_s, u"v"_s, u"new"_s});
            }).startsWith(u"无法使用系统密钥环"_s));

    // symLinkTarget gives the absolute target. projects.json must still be a link to the same
    // file, not a regular file that replaced it.
    QCOMPARE(QFile::symLinkTarget(store_->projects_path), linked);
    QCOMPARE(read_bytes(linked), projects_before);
    QCOMPARE(names(store_->list_projects()), QStringList({u"A2"_s, u"B"_s}));
    // Only the permission bits are compared. The credentials file must still be readable and
    // writable by its owner alone.
    struct stat credentials {};
    QVERIFY(::stat(credentials_path.constData(), &credentials) == 0);
    QCOMPARE(credentials.st_mode & 0777, mode_t(0600));
    for (const QString& folder : {dir_->path(), synced})
      QCOMPARE(QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
  }

  // A first create through a link to a file not there yet, failing at the keyring: the file it
  // wrote goes again, the link stays.
  void failed_first_create_through_a_link_keeps_the_link() {
    // The link points into "synced", where no projects.json exists yet.
    const QString synced = file(QStringLiteral("synced"));
    QVERIFY(QDir().mkpath(synced));
    QVERIFY(::symlink("synced/projects.json", QFile::encodeName(store_->projects_path).constData()) == 0);
    secrets_->fail(FailingSecretStore::Operation::Write);
    QVERIFY(error_of([&] { store_->create_project({u"A"_s, kAtrust, u"9"_s, u"u"_s, u"pa"_s}); })
                .startsWith(u"无法使用系统密钥环"_s));
    const QString target = QDir(synced).filePath(QStringLiteral("projects.json"));
    // The link is still there and points to the same target. The file the failed create wrote
    // through it is gone again.
    QCOMPARE(QFile::symLinkTarget(store_->projects_path), target);
    QVERIFY(!QFileInfo::exists(target));
  }
};

// Generates a main that runs the tests without a GUI application. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ProjectStoreTest)
#include "test_project_store.moc"
