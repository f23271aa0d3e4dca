#include "storage/project_store.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>
#include <utility>
#include <boost/json.hpp>

#include "common/unicode_text.h"
#include "common/utf8.h"
#include "storage/id_table.h"
#include "storage/json_file.h"
#include "storage/text_pool.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

namespace json = boost::json;

const QString kProjectsFile = QStringLiteral("projects.json");
const QString kCredentialsFile = QStringLiteral("vpn_credentials.json");

StorageError file_error(const JsonFileError& error, const QString& file_name) {
  switch (error.kind()) {
    case JsonFileError::Kind::InvalidJson:
      return StorageError(QStringLiteral("%1 不是有效 JSON：%2").arg(file_name, error.detail()));
    case JsonFileError::Kind::Unreadable:
      return StorageError(QStringLiteral("读取 %1 失败：%2").arg(file_name, error.detail()));
    case JsonFileError::Kind::Unwritable:
      break;
  }
  return StorageError(QStringLiteral("写入 %1 失败：%2").arg(file_name, error.detail()));
}

StorageError secret_error(const SecretStoreError& error) {
  switch (error.kind()) {
    case SecretStoreError::Kind::Locked:
      return StorageError(
          QStringLiteral("系统密钥环已锁定，无法读取或保存 VPN 密码。请先解锁系统密钥环后重试。"));
    case SecretStoreError::Kind::NoService:
      return StorageError(QStringLiteral("系统密钥环服务不可用，无法读取或保存 VPN 密码。请安装并启动 "
                                         "gnome-keyring（或其他 Secret Service 服务）后重试。"));
    case SecretStoreError::Kind::Unavailable:
      break;
  }
  return StorageError(QStringLiteral("无法使用系统密钥环保存或读取 VPN 密码：%1").arg(error.detail()));
}

// The file's text, or none when it does not exist.
std::optional<std::string> read_file(const QString& path, const QString& file_name) {
  try {
    return _read_json_text(path);
  } catch (const JsonFileError& error) {
    throw file_error(error, file_name);
  }
}

json::value parse_file(std::string_view text, const QString& file_name) {
  try {
    return _parse_json_text(text);
  } catch (const JsonFileError& error) {
    throw file_error(error, file_name);
  }
}

void write_file(const QString& path, const QString& file_name, JsonWriter& writer) {
  try {
    _write_json(path, writer);
  } catch (const JsonFileError& error) {
    throw file_error(error, file_name);
  }
}

}  // namespace

// Remembers what a change did to the secret store, so that a failed change can be undone.
class ProjectStore::SecretJournal {
 public:
  explicit SecretJournal(SecretStore& secrets) : secrets_(secrets) {}

  // Sets the project's entry to `password`, or removes it when the password is empty.
  void set(const QString& project_id, const QString& password) {
    try {
      const std::optional<QString> previous = secrets_.read(SECRET_SERVICE, project_id);
      if (previous.value_or(QString()) == password) return;
      changes_.append({project_id, previous});
      if (password.isEmpty())
        secrets_.remove(SECRET_SERVICE, project_id);
      else
        secrets_.write(SECRET_SERVICE, project_id, password);
    } catch (const SecretStoreError& error) {
      throw secret_error(error);
    }
  }

  // Best effort: a failure while undoing leaves that entry as it is.
  void undo() noexcept {
    for (auto change = changes_.crbegin(); change != changes_.crend(); ++change) {
      try {
        if (change->second)
          secrets_.write(SECRET_SERVICE, change->first, *change->second);
        else
          secrets_.remove(SECRET_SERVICE, change->first);
      } catch (...) {
      }
    }
  }

 private:
  SecretStore& secrets_;
  QList<std::pair<QString, std::optional<QString>>> changes_;
};

namespace {

// The UTF-8 form of an id to look for, or none when it holds a lone surrogate (no id that
// stands in a file as it is can be such a text).
std::optional<QByteArray> id_utf8(const QString& id) {
  return id.isValidUtf16() ? std::optional<QByteArray>(id.toUtf8()) : std::nullopt;
}

// Where the id of element `i` stands in the file as it is, or an empty view.
template <typename Source>
std::string_view source_id(const QList<Source>& sources, qsizetype i) {
  return i < sources.size() ? sources[i].id : std::string_view();
}

// A value read for a change as text (an id, a name, an account): the reader leaves it empty
// where it stands in the file as it is.
QString text_or_source(QString text, std::string_view source) {
  return text.isEmpty() && source.data() ? utf8_text(source) : std::move(text);
}

// The position of the project or entry with this id, or -1; ids read for a change are compared
// where they stand in the file.
template <typename Item, typename Source>
qsizetype find_id(const QList<Item>& items, const QList<Source>& sources, const QString& id) {
  const std::optional<QByteArray> utf8 = id_utf8(id);
  for (qsizetype i = 0; i < items.size(); ++i) {
    const std::string_view source = source_id(sources, i);
    const bool same = items[i].id.isEmpty() && source.data()
                          ? utf8 && same_utf8(source, std::string_view(utf8->constData(), std::size_t(utf8->size())))
                          : items[i].id == id;
    if (same) return i;
  }
  return -1;
}

// The secret store's passwords by project id, for a lookup per project: the ids' UTF-8 in an
// IdTable, so that a lookup compares only the id that matches (QHash compares the id looked for
// with every id on its way) and needs no text of the id looked for.
class PasswordIndex {
 public:
  explicit PasswordIndex(QHash<QString, QString> passwords)
      : passwords_(std::move(passwords)), table_(index_stored_ids()) {}

  // For each of `ids` (UTF-8) in turn: found(i, the password stored for ids[i], or none).
  template <typename Found>
  void find_each(std::span<const std::string_view> ids, Found&& found) const {
    table_.find_each(ids, [&](std::size_t i, std::optional<std::size_t> position) {
      found(i, position ? passwords_of_[*position] : nullptr);
    });
  }

 private:
  // The table of the stored ids' UTF-8, with passwords_of_ alongside. An id with a lone
  // surrogate has no UTF-8 form (and no file holds one): it is left out.
  IdTable index_stored_ids() {
    std::vector<std::pair<const QString*, const QString*>> stored;
    stored.reserve(std::size_t(passwords_.size()));
    for (auto entry = passwords_.cbegin(); entry != passwords_.cend(); ++entry)
      stored.emplace_back(&entry.key(), &entry.value());
    // The texts lie wherever the store made them: asked for a few entries ahead.
    constexpr std::size_t kAhead = 8;
    std::string utf8;  // the ids one after another
    std::vector<std::size_t> ends;
    ends.reserve(stored.size());
    passwords_of_.reserve(stored.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
      if (k + kAhead < stored.size()) __builtin_prefetch(stored[k + kAhead].first->constData());
      if (!append_utf8(*stored[k].first, utf8)) continue;
      ends.push_back(utf8.size());
      passwords_of_.push_back(stored[k].second);
    }
    std::vector<std::string_view> ids;
    ids.reserve(ends.size());
    for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++])
      ids.push_back(std::string_view(utf8).substr(start, ends[i] - start));
    return IdTable(ids);
  }

  // Appends the id's UTF-8 form to `out`; false for an id with a lone surrogate.
  static bool append_utf8(const QString& id, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + std::size_t(id.size()));
    char* next = out.data() + start;
    for (const QChar unit : id) {
      if (unit.unicode() >= 0x80) {  // not ASCII: the slower way
        out.resize(start);
        const std::optional<QByteArray> utf8 = id_utf8(id);
        if (utf8) out.append(utf8->constData(), std::size_t(utf8->size()));
        return bool(utf8);
      }
      *next++ = char(unit.unicode());
    }
    return true;
  }

  const QHash<QString, QString> passwords_;  // not detached: passwords_of_ points into it
  std::vector<const QString*> passwords_of_;  // by the ids' positions in table_
  const IdTable table_;
};

}  // namespace

qsizetype ProjectStore::ProjectsFile::find(const QString& id) const { return find_id(projects, sources, id); }

qsizetype ProjectStore::CredentialsFile::find(const QString& id) const { return find_id(entries, sources, id); }

void ProjectStore::CredentialsFile::set(const QString& id, const QString& vpn_user) {
  if (const qsizetype found = find(id); found >= 0) {
    CredentialEntry& entry = entries[found];
    entry.vpn_user = vpn_user;
    entry.legacy_password.reset();
    if (found < sources.size()) sources[found].vpn_user = {};
    return;
  }
  entries.append({id, vpn_user, std::nullopt});
}

void ProjectStore::CredentialsFile::remove(const QString& id) {
  const qsizetype found = find(id);
  if (found < 0) return;
  entries.removeAt(found);
  if (found < sources.size()) sources.removeAt(found);
}

ProjectStore::ProjectStore(SecretStore& secrets, const std::optional<QString>& directory,
                           std::string_view newline)
    : data_dir(directory.value_or(get_app_dir())),
      line_break(newline),
      projects_path(QDir(data_dir).filePath(kProjectsFile)),
      credentials_path(QDir(data_dir).filePath(kCredentialsFile)),
      secrets_(secrets) {}

ProjectStore::ProjectsFile ProjectStore::_load_projects() const {
  ProjectsFile file;
  if (std::optional<std::string> text = read_file(projects_path, kProjectsFile))
    file.original = std::make_shared<const std::string>(std::move(*text));
  if (!file.original) return file;
  if (std::optional<QList<StoredProject>> projects = read_projects_text(*file.original, &file.sources)) {
    file.projects = std::move(*projects);
    return file;
  }

  // Not the form the program writes: the general reader finds the fault, or reads odd values.
  const json::value value = parse_file(*file.original, kProjectsFile);
  if (!value.is_array()) throw StorageError(QStringLiteral("projects.json 格式错误，应为项目数组。"));
  const json::array& array = value.get_array();
  file.projects.reserve(qsizetype(array.size()));
  QSet<QString> ids;
  ids.reserve(qsizetype(array.size()));
  for (const json::value& element : array) {
    if (!element.is_object()) throw StorageError(QStringLiteral("projects.json 中存在无效项目。"));
    const json::object& object = element.get_object();
    StoredProject project{
        json_member_text(object, "id").trimmed(), json_member_text(object, "project_name").trimmed(),
        json_member_text(object, "vpn_type").trimmed(), json_member_text(object, "mdm_version").trimmed()};
    if (project.id.isEmpty() || ids.contains(project.id))
      throw StorageError(QStringLiteral("projects.json 中存在空或重复的项目ID。"));
    if (!is_vpn_type(project.vpn_type)) {
      const QString name_or_id = project.project_name.isEmpty() ? project.id : project.project_name;
      throw StorageError(QStringLiteral("项目 %1 的 VPN 登录方式无效。").arg(name_or_id));
    }
    ids.insert(project.id);
    file.projects.append(std::move(project));
  }
  return file;
}

ProjectStore::CredentialsFile ProjectStore::_load_credentials(const ProjectsFile& file) const {
  const QList<StoredProject>& projects = file.projects;
  CredentialsFile credentials;
  credentials.entry_of.resize(projects.size(), -1);
  if (std::optional<std::string> read = read_file(credentials_path, kCredentialsFile))
    credentials.text = std::make_shared<const std::string>(std::move(*read));
  if (!credentials.text) return credentials;
  const std::string& text = *credentials.text;
  const auto join_by_id = [&credentials, &file] {
    QHash<QString, qsizetype> index;
    index.reserve(credentials.entries.size());
    for (qsizetype i = 0; i < credentials.entries.size(); ++i) {
      const qsizetype before = index.size();
      index.insert(text_or_source(credentials.entries[i].id, source_id(credentials.sources, i)), i);
      if (index.size() == before) return false;  // a repeated id
    }
    for (qsizetype i = 0; i < file.projects.size(); ++i)
      credentials.entry_of[i] =
          index.value(text_or_source(file.projects[i].id, source_id(file.sources, i)), -1);
    return true;
  };
  if (std::optional<CredentialsText> read =
          read_credentials_text(text, projects, &credentials.sources, &file.sources)) {
    credentials.entries = std::move(read->entries);
    if (read->joined) {
      credentials.entry_of = std::move(read->entry_of);
      return credentials;
    }
    if (join_by_id()) return credentials;
  }

  // Not the form the program writes (or an id repeated): the general reader finds the fault,
  // reads odd values and lets the last of repeated ids count.
  credentials.entries.clear();
  credentials.sources.clear();
  const json::value value = parse_file(text, kCredentialsFile);
  if (!value.is_object()) throw StorageError(QStringLiteral("vpn_credentials.json 格式错误，应为对象。"));
  const json::object& object = value.get_object();
  credentials.entries.reserve(qsizetype(object.size()));
  for (const json::key_value_pair& member : object) {
    if (!member.value().is_object())
      throw StorageError(QStringLiteral("vpn_credentials.json 中存在无效账号密码记录。"));
    const json::object& entry = member.value().get_object();
    std::optional<QString> legacy_password;
    if (const json::value* password = entry.if_contains("vpn_password"))
      legacy_password = json_value_text(*password);
    credentials.entries.append(
        {to_qstring(member.key()), json_member_text(entry, "vpn_user"), std::move(legacy_password)});
  }
  join_by_id();
  return credentials;
}

// Every password the secret store holds for projects: project id -> password.
QHash<QString, QString> ProjectStore::_stored_passwords() const {
  try {
    return secrets_.read_all(SECRET_SERVICE);
  } catch (const SecretStoreError& error) {
    throw secret_error(error);
  }
}

QList<Project> ProjectStore::list_projects() const {
  ProjectsFile file = _load_projects();
  CredentialsFile credentials = _load_credentials(file);
  QList<StoredProject>& projects = file.projects;
  const std::size_t count = std::size_t(projects.size());

  // First, in file order, where both files are walked in sequence, what each record is made
  // of: ids, names and accounts as UTF-8 where they stand in the files (values that do not,
  // written with escapes or trimmed, in `made`), the passwords found. Every project and every
  // credentials entry is used once: move the texts instead of sharing them, which would touch
  // each text's reference count.
  struct Row {
    std::string_view id, name, account;  // no account: no data
    QString kind, version;
    const QString* password = nullptr;
  };
  std::deque<std::string> made;
  const auto utf8_of = [&made](const QString& text, std::string_view source) {
    return text.isEmpty() && source.data() ? source : std::string_view(made.emplace_back(text.toStdString()));
  };
  std::vector<Row> rows(count);
  std::vector<std::size_t> in_store;  // the rows whose password the secret store keeps
  std::optional<PasswordIndex> stored;
  for (std::size_t i = 0; i < count; ++i) {
    StoredProject& project = projects[qsizetype(i)];
    const ProjectSource source =
        qsizetype(i) < file.sources.size() ? file.sources[qsizetype(i)] : ProjectSource();
    Row& row = rows[i];
    row.id = utf8_of(project.id, source.id);
    row.name = utf8_of(project.project_name, source.project_name);
    row.kind = std::move(project.vpn_type);
    row.version = std::move(project.mdm_version);
    const qsizetype found = credentials.entry_of[qsizetype(i)];
    if (found < 0) continue;
    const CredentialEntry& entry = credentials.entries[found];
    row.account =
        utf8_of(entry.vpn_user, found < credentials.sources.size() ? credentials.sources[found].vpn_user
                                                                   : std::string_view());
    // A password still standing in an older file wins; the others are looked up below.
    if (entry.legacy_password)
      row.password = &*entry.legacy_password;
    else
      in_store.push_back(i);
  }
  // The secret store is read once, and only when a listed project keeps its password there.
  if (!in_store.empty()) {
    std::vector<std::string_view> ids;
    ids.reserve(in_store.size());
    for (const std::size_t i : in_store) ids.push_back(rows[i].id);
    stored.emplace(_stored_passwords());
    stored->find_each(ids, [&](std::size_t k, const QString* password) { rows[in_store[k]].password = password; });
  }

  // The sort keys are the lower-cased names in UTF-8, whose byte order is the code points'
  // order; a name that lowering leaves as it is (most) is its own key. Each key's first 24
  // bytes are kept as numbers, so that most comparisons need not look at the texts themselves.
  struct SortKey {
    quint64 head[3];
    std::string_view key;
    std::size_t row;
  };
  std::vector<SortKey> order;
  order.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view name = rows[i].name;
    if (changes_when_lowercased(name)) name = made.emplace_back(full_lower(name));
    SortKey& key = order.emplace_back(SortKey{{}, name, i});
    for (std::size_t byte = 0; byte < std::min<std::size_t>(name.size(), 24); ++byte)
      key.head[byte / 8] |= quint64(static_cast<unsigned char>(name[byte])) << (56 - 8 * (byte % 8));
  }
  std::stable_sort(order.begin(), order.end(), [](const SortKey& a, const SortKey& b) {
    for (int word = 0; word < 3; ++word)
      if (a.head[word] != b.head[word]) return a.head[word] < b.head[word];
    return a.key < b.key;
  });

  // Then the records in sorted order, their ids, names and accounts made in a pool: one
  // allocation for hundreds of texts, and the texts lie in memory in the order of the list,
  // which its owner walks from front to back. The rows and texts needed a few records ahead are
  // asked for early: they are spread over memory.
  constexpr std::size_t kAhead = 8;
  TextPool pool;
  const auto fetch = [](const void* address) { __builtin_prefetch(address); };
  QList<Project> listed;
  listed.reserve(qsizetype(count));
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 2 * kAhead < count) fetch(&rows[order[k + 2 * kAhead].row]);
    if (k + kAhead < count) {
      const Row& next = rows[order[k + kAhead].row];
      fetch(next.id.data());
      fetch(next.name.data());
      fetch(next.account.data());
      fetch(next.password);
    }
    // A password's text (its reference count) once its QString is at hand.
    if (k + kAhead / 2 < count)
      if (const QString* password = rows[order[k + kAhead / 2].row].password) fetch(password->constData());
    Row& row = rows[order[k].row];
    listed.append(Project{pool.text(row.id), pool.text(row.name), std::move(row.kind), std::move(row.version),
                          row.account.data() ? pool.text(row.account) : QString(),
                          row.password ? *row.password : QString()});
  }
  return listed;
}

std::optional<Project> ProjectStore::get_project(const QString& project_id) const {
  for (Project& project : list_projects())
    if (project.id == project_id) return std::move(project);
  return std::nullopt;
}

StoredProject ProjectStore::_validate_project(const QString& project_id,
                                                           const ProjectFields& fields,
                                                           const QList<StoredProject>& projects,
                                                           const QList<ProjectSource>& sources,
                                                           qsizetype own_index) const {
  StoredProject project{project_id, fields.project_name.trimmed(), fields.vpn_type.trimmed(),
                        fields.mdm_version.trimmed()};
  if (project.project_name.isEmpty()) throw StorageError(QStringLiteral("项目名称不能为空。"));
  if (project.mdm_version.isEmpty()) throw StorageError(QStringLiteral("MDM版本号不能为空。"));
  if (!is_vpn_type(project.vpn_type)) throw StorageError(QStringLiteral("VPN登录方式无效。"));
  // The others' names compared by full case folding; a name that stands in the file as it is
  // is compared there, and most names (Chinese, digits, small letters) are their own folded form.
  const QString folded = full_case_fold(project.project_name);
  const QByteArray folded_utf8 = folded.toUtf8();
  const std::string_view folded_text(folded_utf8.constData(), std::size_t(folded_utf8.size()));
  for (qsizetype i = 0; i < projects.size(); ++i) {
    if (i == own_index) continue;
    const std::string_view source = i < sources.size() ? sources[i].project_name : std::string_view();
    const bool taken = !source.data() ? full_case_fold(projects[i].project_name) == folded
                       : changes_when_case_folded(source) ? full_case_fold(utf8_text(source)) == folded
                                                          : same_utf8(source, folded_text);
    if (taken) throw StorageError(QStringLiteral("项目名称已存在。"));
  }
  return project;
}

std::optional<VpnCredentials> ProjectStore::_validate_credentials(const QString& vpn_type,
                                                                  const QString& vpn_user,
                                                                  const QString& vpn_password) {
  if (vpn_type.trimmed() == NO_VPN) return std::nullopt;
  if (vpn_password.contains(QChar(0)))
    throw StorageError(QStringLiteral("VPN密码中不能含有空字符（U+0000），系统密钥环无法保存这样的密码。"));
  return VpnCredentials{vpn_user.trimmed(), vpn_password};
}

Project ProjectStore::_record(const StoredProject& project,
                              const std::optional<VpnCredentials>& credentials) {
  const VpnCredentials shown = credentials.value_or(VpnCredentials{});
  return {project.id,          project.project_name, project.vpn_type,
          project.mdm_version, shown.vpn_user,       shown.vpn_password};
}

Project ProjectStore::create_project(const ProjectFields& fields) {
  ProjectsFile file = _load_projects();
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const StoredProject project = _validate_project(id, fields, file.projects, file.sources, -1);
  const std::optional<VpnCredentials> vpn =
      _validate_credentials(project.vpn_type, fields.vpn_user, fields.vpn_password);

  CredentialsFile credentials = _load_credentials(file);
  file.projects.append(project);
  if (vpn)
    credentials.set(id, vpn->vpn_user);
  else
    credentials.remove(id);
  _save(file, credentials, {id, vpn ? vpn->vpn_password : QString()});
  return _record(project, vpn);
}

Project ProjectStore::update_project(const QString& project_id, const ProjectFields& fields) {
  ProjectsFile file = _load_projects();
  const qsizetype index = file.find(project_id);
  if (index < 0) throw StorageError(QStringLiteral("项目不存在，无法修改。"));
  const StoredProject project = _validate_project(project_id, fields, file.projects, file.sources, index);
  const std::optional<VpnCredentials> vpn =
      _validate_credentials(project.vpn_type, fields.vpn_user, fields.vpn_password);

  CredentialsFile credentials = _load_credentials(file);
  file.projects[index] = project;
  if (index < file.sources.size()) file.sources[index] = {};
  if (vpn)
    credentials.set(project_id, vpn->vpn_user);
  else
    credentials.remove(project_id);
  _save(file, credentials, {project_id, vpn ? vpn->vpn_password : QString()});
  return _record(project, vpn);
}

void ProjectStore::delete_project(const QString& project_id) {
  ProjectsFile file = _load_projects();
  const qsizetype index = file.find(project_id);
  if (index < 0) throw StorageError(QStringLiteral("项目不存在，无法删除。"));

  CredentialsFile credentials = _load_credentials(file);
  file.projects.removeAt(index);
  if (index < file.sources.size()) file.sources.removeAt(index);
  credentials.remove(project_id);
  _save(file, credentials, {project_id, QString()});
}

// Writes "projects.json", then the secret store and "vpn_credentials.json". When a step after
// the first fails, the secret-store entries and "projects.json" are put back before the
// failure is reported; "vpn_credentials.json" itself is replaced atomically, so it is either
// written whole or not at all.
void ProjectStore::_save(const ProjectsFile& file, const CredentialsFile& credentials,
                         const PasswordChange& change) {
  _write_projects(file);
  SecretJournal journal(secrets_);
  try {
    _write_credentials(credentials, change, journal);
  } catch (...) {
    journal.undo();
    _restore_projects(file);
    throw;
  }
}

namespace {

// A value as it stood in the file read, where it is unchanged, else the text.
void write_text(JsonWriter& writer, std::string_view source, const QString& text) {
  if (source.data())
    writer.string(source);
  else
    writer.string(text);
}

// Finds the projects and accounts that a file holds exactly as the writer puts them in the
// array or object at the top, so that writing the file again copies their text whole.
class WrittenForm {
 public:
  explicit WrittenForm(std::string_view newline) {
    const std::string line(newline);
    project_ = {"{" + line + R"(    "id": ")", "\"," + line + R"(    "project_name": ")",
                "\"," + line + R"(    "vpn_type": ")", "\"," + line + R"(    "mdm_version": ")",
                "\"" + line + "  }"};
    account_ = {"\"", "\": {" + line + R"(    "vpn_user": ")", "\"" + line + "  }"};
    separator_ = "," + line + "  ";
  }

  // The project's text, or an empty view when the file holds it in another form.
  std::string_view project(std::string_view text, const ProjectSource& source) const {
    return element(text, {source.id, source.project_name, source.vpn_type, source.mdm_version}, project_);
  }
  // The text of the account's entry, its id included.
  std::string_view account(std::string_view text, const CredentialSource& source) const {
    return element(text, {source.id, source.vpn_user}, account_);
  }

  // Elements or members one after another, copied in one piece where they stand one after
  // another in the file as it is.
  class Run {
   public:
    Run(const WrittenForm& form, JsonWriter& writer) : separator_(form.separator_), writer_(writer) {}

    // Adds the text of the next element or member, writing what was gathered before unless the
    // new text follows it in the file.
    void add(std::string_view written) {
      const bool follows = end_ && written.data() == end_ + separator_.size() &&
                           same_utf8({end_, separator_.size()}, separator_);
      if (!follows) {
        flush();
        start_ = written.data();
      }
      end_ = written.data() + written.size();
    }
    // Writes what has been gathered; before anything else is written, and at the end.
    void flush() {
      if (end_) writer_.written({start_, std::size_t(end_ - start_)});
      start_ = end_ = nullptr;
    }

   private:
    std::string_view separator_;
    JsonWriter& writer_;
    const char* start_ = nullptr;
    const char* end_ = nullptr;
  };

 private:
  // The text from the first piece of `frame` to its last when each value stands right between
  // two pieces. The values come from the reader, which found them in `text`; being where the
  // frame puts them means that nothing else is in between.
  static std::string_view element(std::string_view text, std::initializer_list<std::string_view> values,
                                  const std::vector<std::string>& frame) {
    const char* const text_end = text.data() + text.size();
    const char* start = nullptr;
    const char* at = nullptr;
    auto piece = frame.cbegin();
    for (const std::string_view value : values) {
      if (!value.data()) return {};
      const std::string& before = *piece++;
      if (!start) {
        if (value.data() - text.data() < qsizetype(before.size())) return {};
        start = at = value.data() - before.size();
      }
      if (at + before.size() != value.data() || !same_utf8({at, before.size()}, before)) return {};
      at = value.data() + value.size();
    }
    const std::string& last = *piece;
    if (text_end - at < qsizetype(last.size()) || !same_utf8({at, last.size()}, last)) return {};
    return {start, std::size_t(at + last.size() - start)};
  }

  std::vector<std::string> project_, account_;
  std::string separator_;  // between two elements or members at the top
};

}  // namespace

void ProjectStore::_write_projects(const ProjectsFile& file) const {
  JsonWriter writer = json_file_writer(line_break);
  writer.text().reserve(file.original ? file.original->size() + 256 : 0);
  const WrittenForm form(line_break);
  const std::string_view original = file.original ? std::string_view(*file.original) : std::string_view();
  writer.begin_array();
  WrittenForm::Run unchanged(form, writer);
  for (qsizetype i = 0; i < file.projects.size(); ++i) {
    const StoredProject& project = file.projects[i];
    const ProjectSource source = i < file.sources.size() ? file.sources[i] : ProjectSource{};
    if (const std::string_view written = form.project(original, source); written.data()) {
      unchanged.add(written);
      continue;
    }
    unchanged.flush();
    writer.begin_object().key("id");
    write_text(writer, source.id, project.id);
    writer.key("project_name");
    write_text(writer, source.project_name, project.project_name);
    writer.key("vpn_type");
    write_text(writer, source.vpn_type, project.vpn_type);
    writer.key("mdm_version");
    write_text(writer, source.mdm_version, project.mdm_version);
    writer.end_object();
  }
  unchanged.flush();
  writer.end_array();
  write_file(projects_path, kProjectsFile, writer);
}

// Brings the secret store in line first, so that a password still standing in an older file
// leaves the file only once it is in the secret store; then writes the accounts.
void ProjectStore::_write_credentials(const CredentialsFile& credentials, const PasswordChange& change,
                                      SecretJournal& journal) {
  journal.set(change.project_id, change.password);
  for (const CredentialEntry& entry : credentials.entries) {
    if (entry.legacy_password && entry.id != change.project_id) journal.set(entry.id, *entry.legacy_password);
  }

  JsonWriter writer = json_file_writer(line_break);
  writer.text().reserve(credentials.text ? credentials.text->size() + 256 : 0);
  const WrittenForm form(line_break);
  const std::string_view original = credentials.text ? std::string_view(*credentials.text) : std::string_view();
  writer.begin_object();
  WrittenForm::Run unchanged(form, writer);
  for (qsizetype i = 0; i < credentials.entries.size(); ++i) {
    const CredentialEntry& entry = credentials.entries[i];
    const CredentialSource source = i < credentials.sources.size() ? credentials.sources[i] : CredentialSource{};
    if (const std::string_view written = form.account(original, source); written.data()) {
      unchanged.add(written);
      continue;
    }
    unchanged.flush();
    if (source.id.data())
      writer.key(source.id);
    else
      writer.key(entry.id);
    writer.begin_object().key("vpn_user");
    write_text(writer, source.vpn_user, entry.vpn_user);
    writer.end_object();
  }
  unchanged.flush();
  writer.end_object();
  write_file(credentials_path, kCredentialsFile, writer);
}

// Best effort: puts "projects.json" back as it was before a failed change.
void ProjectStore::_restore_projects(const ProjectsFile& before) const {
  try {
    if (before.original) {
      _write_json(projects_path, _parse_json_text(*before.original), line_break);
    } else {
      // The file the failed change created; a link to it (the user's own) stays.
      const QFileInfo file(projects_path);
      QFile::remove(file.isSymLink() ? file.canonicalFilePath() : projects_path);
    }
  } catch (...) {
  }
}

}  // namespace opsdesk
