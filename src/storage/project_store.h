#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <boost/json/value.hpp>
#include <optional>

#include "storage/project.h"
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

  // Without a data directory the store uses get_app_dir(). Creating a store touches no file.
  explicit ProjectStore(SecretStore& secrets, const std::optional<QString>& directory = std::nullopt);

  const QString data_dir;
  const QString projects_path;
  const QString credentials_path;

  // All projects, sorted by lower-cased name (code point order, stable).
  QList<Project> list_projects() const;
  std::optional<Project> get_project(const QString& project_id) const;
  Project create_project(const ProjectFields& fields);
  Project update_project(const QString& project_id, const ProjectFields& fields);
  void delete_project(const QString& project_id);

 private:
  struct StoredProject {
    QString id, project_name, vpn_type, mdm_version;
  };
  struct ProjectsFile {
    std::optional<boost::json::value> original;  // the file's value as read; none when it was absent
    QList<StoredProject> projects;
  };
  struct CredentialEntry {
    QString id;
    QString vpn_user;
    std::optional<QString> legacy_password;  // a "vpn_password" member of an older file
  };
  struct CredentialsFile {
    QList<CredentialEntry> entries;  // file order
    QHash<QString, qsizetype> index;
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
  CredentialsFile _load_credentials() const;
  QHash<QString, QString> _stored_passwords() const;
  StoredProject _validate_project(const QString& project_id, const ProjectFields& fields,
                                  const QList<StoredProject>& projects, qsizetype own_index) const;
  static Project _record(const StoredProject& project, const std::optional<VpnCredentials>& credentials);
  static std::optional<VpnCredentials> _validate_credentials(const QString& vpn_type, const QString& vpn_user,
                                                             const QString& vpn_password);
  void _save(const ProjectsFile& before, const QList<StoredProject>& projects,
             const CredentialsFile& credentials, const PasswordChange& change);
  void _write_projects(const QList<StoredProject>& projects) const;
  void _write_credentials(const CredentialsFile& credentials, const PasswordChange& change,
                          SecretJournal& journal);
  void _restore_projects(const ProjectsFile& before) const;

  SecretStore& secrets_;
};

}  // namespace opsdesk
