#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

namespace opsdesk {

// One element of "projects.json" as the store keeps it: the four members as trimmed text.
struct StoredProject {
  QString id, project_name, vpn_type, mdm_version;
};

// One member of "vpn_credentials.json": the project id, the account and, in a file written by an
// older version, the password.
struct CredentialEntry {
  QString id;
  QString vpn_user;
  std::optional<QString> legacy_password;  // a "vpn_password" member of an older file
};

// Where a reader found the values of one project or entry in the text, for each value whose
// UTF-8 form stands there as it is (no escapes, nothing trimmed), so that writing the files
// again can copy it instead of encoding the text anew; an empty view where it does not.
struct ProjectSource {
  std::string_view id, project_name, vpn_type, mdm_version;
};
struct CredentialSource {
  std::string_view id, vpn_user;
};

// Fast readers of the two files, straight from their text without building a JSON value.
//
// They take the files as the program writes them: every member the store reads holds a string
// (or null), every project is valid and the ids are unique. For any other text, valid JSON or
// not, they give none, and the caller reads the file through the general JSON reader, which
// reports the fault or turns odd member values into text. Whatever they do give is exactly what
// the general reader would make of the same text (repeated member names: the last one counts;
// a leading U+FEFF stays in a value).
//
// Projects: the elements in file order, each with its four members trimmed and its kind one of
// VPN_TYPES (sharing the table's texts).
// With `sources`, also where each project's values stand in `text`; then a project's id and
// name are left empty where its source holds them (the store compares, copies or sorts them
// there, and makes a text of them only for a record it hands out).
std::optional<QList<StoredProject>> read_projects_text(std::string_view text,
                                                      QList<ProjectSource>* sources = nullptr);

// Credentials: the members in file order, the account untrimmed, and how they join the projects
// of "projects.json" (in file order): the program keeps an entry at the place of its project,
// so the entries are usually met in the projects' order, and such an entry shares its project's
// id text.
struct CredentialsText {
  QList<CredentialEntry> entries;
  // For each of the projects, the position of its entry, or -1; only when `joined`.
  QList<qsizetype> entry_of;
  // Every entry belongs to one of the projects and they came in the projects' order: the ids
  // of the entries are then unique too, and `entry_of` is complete. Otherwise the caller joins
  // them by id and looks for repeated ids itself.
  bool joined = false;
};
// With `sources`, an account is likewise left empty where its source holds it, and so is the
// id of an entry joined to a project whose id is left empty (`project_sources`, as read with
// the projects), except for an entry that still holds a password.
std::optional<CredentialsText> read_credentials_text(std::string_view text,
                                                     const QList<StoredProject>& projects,
                                                     QList<CredentialSource>* sources = nullptr,
                                                     const QList<ProjectSource>* project_sources = nullptr);

}  // namespace opsdesk
