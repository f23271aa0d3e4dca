// The fast readers of the two data files against the general JSON reader, on generated files:
// whatever a fast reader gives must be exactly what the general reader makes of the same text,
// and the form the program writes must always take the fast path.
#include <QRandomGenerator>
#include <QtTest>
#include <boost/json.hpp>

#include "common/json_text.h"
#include "common/utf8.h"
#include "storage/project.h"
#include "storage/project_file_reader.h"

using namespace opsdesk;
namespace json = boost::json;

namespace {

// Texts that are hard to read right: escapes, surrogate pairs, white space inside and around,
// a leading U+FEFF, characters beyond ASCII, the kinds themselves with extra blanks.
const char* const kPieces[] = {
    "", " ", "a", "客户", "\\u0041", "\\u00e9", "\\ud83d\\ude00", "😀", "\\\"", "\\\\", "\\/", "\\n", "\\t",
    "\\u3000", "\xE3\x80\x80", "\xEF\xBB\xBF", "\\ufeff", "\xC2\xA0", "\\u0000", "\\b", "aTrust", "无VPN", "EasyConnect",
};

QByteArray random_text(QRandomGenerator& random) {
  QByteArray text;
  for (int n = random.bounded(4); n >= 0; --n) text += kPieces[random.bounded(int(std::size(kPieces)))];
  return text;
}

// A member value: mostly a string, sometimes null or another kind of value.
QByteArray random_value(QRandomGenerator& random) {
  switch (random.bounded(12)) {
    case 0:
      return "null";
    case 1:
      return "12";
    case 2:
      return "[\"x\"]";
    default:
      return '"' + random_text(random) + '"';
  }
}

QByteArray blank(QRandomGenerator& random) {
  static const char* const blanks[] = {"", " ", "\n  ", "\r\n", "\t"};
  return blanks[random.bounded(int(std::size(blanks)))];
}

QByteArray kind(QRandomGenerator& random) {
  const qsizetype which = random.bounded(VPN_TYPES.size() + 1);
  if (which == VPN_TYPES.size()) return "\" aTrust \"";
  return '"' + VPN_TYPES[which].toUtf8() + '"';
}

QByteArray random_projects(QRandomGenerator& random, int count) {
  QByteArray text = blank(random) + '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += blank(random) + '{';
    QList<QByteArray> members = {"\"id\": \"p" + QByteArray::number(i) + (random.bounded(8) == 0 ? "\\u00e9\"" : "\""),
                                 "\"project_name\": " + random_value(random), "\"vpn_type\": " + kind(random),
                                 "\"mdm_version\": " + random_value(random)};
    if (random.bounded(4) == 0) members.append("\"project_name\": " + random_value(random));  // repeated
    if (random.bounded(4) == 0) members.append("\"other\": {\"id\": \"x\", \"deep\": [1, {\"a\": null}]}");
    if (random.bounded(6) == 0) members.removeAt(random.bounded(members.size()));
    for (int m = 0; m < members.size(); ++m) text += (m > 0 ? "," : "") + blank(random) + members[m];
    text += blank(random) + '}';
  }
  return text + blank(random) + ']' + blank(random);
}

QByteArray random_credentials(QRandomGenerator& random, int count) {
  QByteArray text = blank(random) + '{';
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    const int id = random.bounded(4) == 0 ? random.bounded(count + 2) : i;
    text += blank(random) + "\"p" + QByteArray::number(id) + "\": {\"vpn_user\": " + random_value(random);
    if (random.bounded(5) == 0) text += ", \"vpn_password\": " + random_value(random);
    if (random.bounded(5) == 0) text += ", \"vpn_user\": " + random_value(random);
    text += '}';
  }
  return text + '}';
}

// What the general reader makes of the projects file, or none where it finds a fault.
std::optional<QList<StoredProject>> general_projects(const QByteArray& text) {
  QString fault;
  const std::optional<json::value> value = parse_json(text.toStdString(), fault);
  if (!value || !value->is_array()) return std::nullopt;
  QList<StoredProject> projects;
  for (const json::value& element : value->get_array()) {
    if (!element.is_object()) return std::nullopt;
    const json::object& object = element.get_object();
    projects.append({json_member_text(object, "id").trimmed(), json_member_text(object, "project_name").trimmed(),
                     json_member_text(object, "vpn_type").trimmed(),
                     json_member_text(object, "mdm_version").trimmed()});
  }
  return projects;
}

std::optional<QList<CredentialEntry>> general_credentials(const QByteArray& text) {
  QString fault;
  const std::optional<json::value> value = parse_json(text.toStdString(), fault);
  if (!value || !value->is_object()) return std::nullopt;
  QList<CredentialEntry> entries;
  for (const json::key_value_pair& member : value->get_object()) {
    if (!member.value().is_object()) return std::nullopt;
    const json::object& entry = member.value().get_object();
    std::optional<QString> password;
    if (const json::value* found = entry.if_contains("vpn_password")) password = json_value_text(*found);
    entries.append({to_qstring(member.key()), json_member_text(entry, "vpn_user"), password});
  }
  return entries;
}

QString shown(const QList<StoredProject>& projects) {
  QStringList lines;
  for (const StoredProject& p : projects)
    lines.append(QStringList{p.id, p.project_name, p.vpn_type, p.mdm_version}.join(u'|'));
  return lines.join(u'\n');
}

QString shown(const QList<CredentialEntry>& entries) {
  QStringList lines;
  for (const CredentialEntry& e : entries)
    lines.append(e.id + u'|' + e.vpn_user + u'|' + e.legacy_password.value_or(QStringLiteral("<none>")));
  return lines.join(u'\n');
}

}  // namespace

class ProjectFileReaderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fast_readers_agree_with_the_general_reader() {
    QRandomGenerator random(20261216);
    int fast_projects = 0, fast_credentials = 0, joined = 0;
    for (int round = 0; round < 3000; ++round) {
      const int count = random.bounded(6);
      const QByteArray projects_text = random_projects(random, count);
      const std::optional<QList<StoredProject>> fast = read_projects_text(projects_text.toStdString());
      // Read for a change as well: the same, with the values that stand in the text as they are
      // left there (ids and names then not made as text).
      const std::string owned_text = projects_text.toStdString();  // where the sources point
      QList<ProjectSource> project_sources;
      const std::optional<QList<StoredProject>> for_change = read_projects_text(owned_text, &project_sources);
      QCOMPARE(bool(for_change), bool(fast));
      if (fast) {
        ++fast_projects;
        const std::optional<QList<StoredProject>> general = general_projects(projects_text);
        QVERIFY2(general, projects_text.constData());
        QVERIFY2(shown(*fast) == shown(*general), projects_text.constData());
        QVERIFY2(project_sources.size() == for_change->size(), projects_text.constData());
        QList<StoredProject> filled = *for_change;
        for (qsizetype i = 0; i < project_sources.size(); ++i) {
          StoredProject& project = filled[i];
          const ProjectSource& source = project_sources[i];
          for (const auto& [value, text] : {std::pair{source.id, &project.id}, {source.project_name, &project.project_name}}) {
            if (!value.data()) continue;
            QVERIFY2(text->isEmpty(), projects_text.constData());
            *text = utf8_text(value);
          }
          for (const auto& [value, text] : {std::pair{source.vpn_type, project.vpn_type}, {source.mdm_version, project.mdm_version}})
            QVERIFY2(!value.data() || utf8_text(value) == text, projects_text.constData());
        }
        QVERIFY2(shown(filled) == shown(*general), projects_text.constData());
      }
      const QList<StoredProject> projects = fast.value_or(QList<StoredProject>());
      const QByteArray credentials_text = random_credentials(random, count);
      const std::optional<CredentialsText> credentials = read_credentials_text(credentials_text.toStdString(), projects);
      // For a change, against the projects read for a change.
      const std::string accounts_text = credentials_text.toStdString();
      QList<CredentialSource> sources;
      std::optional<CredentialsText> change = read_credentials_text(
          accounts_text, for_change.value_or(QList<StoredProject>()), &sources, &project_sources);
      QCOMPARE(bool(change), bool(credentials));
      if (credentials) {
        ++fast_credentials;
        const std::optional<QList<CredentialEntry>> general = general_credentials(credentials_text);
        QVERIFY2(general, credentials_text.constData());
        // Repeated ids leave the join to the caller, which then takes the general reader.
        QCOMPARE(change->joined, credentials->joined);
        if (!credentials->joined) continue;
        ++joined;
        QVERIFY2(shown(credentials->entries) == shown(*general), credentials_text.constData());
        QCOMPARE(change->entry_of, credentials->entry_of);
        QVERIFY2(sources.size() == change->entries.size(), credentials_text.constData());
        for (qsizetype i = 0; i < sources.size(); ++i) {
          CredentialEntry& entry = change->entries[i];
          // A password of an older file keeps its entry's id as text (it moves to the secret store).
          QVERIFY2(!entry.legacy_password || !entry.id.isEmpty() || sources[i].id.empty(), credentials_text.constData());
          for (const auto& [value, text] : {std::pair{sources[i].id, &entry.id}, {sources[i].vpn_user, &entry.vpn_user}}) {
            if (!value.data() || !text->isEmpty()) continue;
            *text = utf8_text(value);
          }
        }
        QVERIFY2(shown(change->entries) == shown(*general), credentials_text.constData());
      }
    }
    qInfo("fast path: %d project files, %d credential files (%d joined) of 3000", fast_projects,
          fast_credentials, joined);
    // Both paths were taken many times.
    QVERIFY2(fast_projects > 100, qPrintable(QString::number(fast_projects)));
    QVERIFY2(joined > 100, qPrintable(QString::number(joined)));
  }

  // Files as the program writes them, cut short at every byte and with every byte in turn
  // replaced by one that matters to JSON (where the text stays UTF-8): a fast reader either
  // refuses the text or reads it as the general reader does, in both line break forms, with the
  // file's closing line break and without it.
  void cut_and_altered_files_read_as_the_general_reader_does() {
    const json::array project_list = {
        json::object{{"id", "p1"}, {"project_name", "客户 A"}, {"vpn_type", "aTrust"}, {"mdm_version", "rir13.2.0.0"}},
        json::object{{"id", "p2"}, {"project_name", ""}, {"vpn_type", "无VPN"}, {"mdm_version", "9"}},
    };
    const json::object accounts = {{"p1", json::object{{"vpn_user", "ops"}}},
                                   {"p2", json::object{{"vpn_user", "u"}, {"vpn_password", "x"}}}};
    const char replacements[] = {'{', '}', '[', ']', ',', ':', '"', '\\', ' ', '\x01', 'n', '1', 'x'};
    int read = 0;
    for (const std::string ending : {"\n", "\r\n", ""}) {
      const std::string newline = ending.empty() ? "\n" : ending;
      const QByteArray projects_file = QByteArray::fromStdString(json_written_form(project_list, newline) + ending);
      const QByteArray credentials_file = QByteArray::fromStdString(json_written_form(accounts, newline) + ending);
      QList<QByteArray> variants;
      for (const QByteArray& file : {projects_file, credentials_file}) {
        for (qsizetype length = 0; length < file.size(); ++length) variants.append(file.left(length));
        for (qsizetype at = 0; at < file.size(); ++at)
          for (const char c : replacements) variants.append(QByteArray(file).replace(at, 1, &c, 1));
      }
      const QList<StoredProject> projects = *read_projects_text(projects_file.toStdString());
      for (const QByteArray& text : variants) {
        if (invalid_utf8_offset(text.toStdString())) continue;  // the readers get checked text only
        if (const auto fast = read_projects_text(text.toStdString())) {
          ++read;
          const auto general = general_projects(text);
          QVERIFY2(general && shown(*fast) == shown(*general), text.constData());
        }
        if (const auto fast = read_credentials_text(text.toStdString(), projects)) {
          ++read;
          const auto general = general_credentials(text);
          QVERIFY2(general, text.constData());
          QVERIFY2(!fast->joined || shown(fast->entries) == shown(*general), text.constData());
        }
      }
    }
    QVERIFY(read > 100);  // many altered texts are still JSON and were read
  }

  // Broken texts never come out of a fast reader as projects.
  void faulty_texts_leave_the_fast_path() {
    for (const char* text : {"", "[", "[{]", "[{\"id\": \"a\"", "[] x", "{}", "[{\"id\": \"a\", \"vpn_type\": \"aTrust\"}]]",
                             "[{\"id\": \"\\ud800\", \"vpn_type\": \"aTrust\"}]", "[{\"id\": \"a\\x\", \"vpn_type\": \"aTrust\"}]"})
      QVERIFY2(!read_projects_text(text), text);
    QVERIFY(!read_credentials_text("{\"p\": {\"vpn_user\": \"u\"}", {}));
  }
};

QTEST_MAIN(ProjectFileReaderTest)
#include "test_project_file_reader.moc"
