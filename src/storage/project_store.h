#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "storage/json_file.h"
#include "storage/project.h"
#include "storage/project_file_reader.h"
#include "storage/secret_store.h"

namespace opsdesk {

// The list of customer projects: "projects.json" (id, name, kind, version, in creation order),
// "vpn_credentials.json" (the VPN account per project id) and one secret-store entry per
// project id holding the VPN password. Nothing is kept in memory: every operation reads both
// files afresh and every change rewrites whole files.
//
// A change either completes or leaves both files and the secret store as they were: when a
// later step fails, what the earlier steps changed is put back (best effort) and the failure
// of that step is reported.
class ProjectStore {
 public:
  // The secret-store service under which VPN passwords are kept, one account per project id.
  static inline const QString SECRET_SERVICE = QStringLiteral("vpn-password");

  // Without a data directory the store uses get_app_dir(). Creating a store touches no file. The
  // files it writes end their lines with `newline`.
  explicit ProjectStore(SecretStore& secrets, const std::optional<QString>& directory = std::nullopt,
                        std::string_view newline = PLATFORM_LINE_BREAK);

  const QString data_dir;
  const std::string line_break;
  const QString projects_path;
  const QString credentials_path;

  // All projects, sorted by lower-cased name (code point order, stable).
  QList<Project> list_projects() const;
  std::optional<Project> get_project(const QString& project_id) const;
  Project create_project(const ProjectFields& fields);
  Project update_project(const QString& project_id, const ProjectFields& fields);
  void delete_project(const QString& project_id);

 private:
  struct ProjectsFile {
    std::shared_ptr<const std::string> original;  // the file's text as read; none when it was absent
    QList<StoredProject> projects;
    // Where the projects' values stand in `original`, for as many projects as are unchanged
    // from the file; a value that stands there is left empty in `projects` (see
    // read_projects_text). None when the general reader read the file.
    QList<ProjectSource> sources;
    // The position of the project with this id, or -1.
    qsizetype find(const QString& id) const;
  };
  struct CredentialsFile {
    std::shared_ptr<const std::string> text;  // the file's text, which `sources` point into
    QList<CredentialEntry> entries;           // file order
    QList<CredentialSource> sources;          // as for ProjectsFile
    // For each project of the list the file was read with, the position of its entry, or -1.
    QList<qsizetype> entry_of;
    qsizetype find(const QString& id) const;
    void set(const QString& id, const QString& vpn_user);
    void remove(const QString& id);
  };
  // The project whose secret-store entry a change sets; an empty password removes the entry.
  struct PasswordChange {
    QString project_id;
    QString password;
  };
  class SecretJournal;

  ProjectsFile _load_projects() const;
  CredentialsFile _load_credentials(const ProjectsFile& file) const;
  QHash<QString, QString> _stored_passwords() const;
  StoredProject _validate_project(const QString& project_id, const ProjectFields& fields,
                                  const QList<StoredProject>& projects, const QList<ProjectSource>& sources,
                                  qsizetype own_index) const;
  static Project _record(const StoredProject& project, const std::optional<VpnCredentials>& credentials);
  static std::optional<VpnCredentials> _validate_credentials(const QString& vpn_type, const QString& vpn_user,
                                                             const QString& vpn_password);
  void _save(const ProjectsFile& file, const CredentialsFile& credentials, const PasswordChange& change);
  void _write_projects(const ProjectsFile& file) const;
  void _write_credentials(const CredentialsFile& credentials, const PasswordChange& change,
                          SecretJournal& journal);
  void _restore_projects(const ProjectsFile& before) const;

  SecretStore& secrets_;
};

}  // namespace opsdesk
