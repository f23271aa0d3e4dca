/*
 * Folds services reported from a server into the current service list. Each found record is
 * screened with is_safe_found_service, trimmed and given a directory ending in "/", then matched
 * to an existing record by name or by its jar's service key (service_key_from_jar). A match is
 * updated in place; anything else is appended. Because keys drop "kelvor-cloud-", ".jar" and a
 * trailing cloud jar version, a cloud jar with a new version still matches its old record.
 */
#include "commands/service_merge.h"

#include "commands/mdm_version.h"
#include "commands/shell_commands.h"

namespace opsdesk {

qsizetype find_matching_service(const QList<ServiceConfig>& configs, const QString& service_name,
                                const QString& jar_name) {
  const QString key = service_key_from_jar(jar_name);
  // Name and key are tried on each record in turn, so the first record that matches either way
  // wins.
  for (qsizetype i = 0; i < configs.size(); ++i) {
    if (!service_name.isEmpty() && service_name == configs[i].service_name) return i;
    if (!key.isEmpty() && key == service_key_from_jar(configs[i].jar_name)) return i;
  }
  return -1;
}

bool is_safe_found_service(const ServiceConfig& found) {
  for (const QString* value : {&found.service_name, &found.jar_name, &found.deploy_dir})
    if (forbidden_command_character(*value)) return false;
  const QString jar = found.jar_name.trimmed();
  if (jar.contains(u'/') || jar == u"." || jar == u"..") return false;
  const QString directory = found.deploy_dir.trimmed();
  if (directory.isEmpty()) return true;  // skipped anyway, as a service without a directory
  if (!directory.startsWith(u'/')) return false;
  // Doubled slashes give empty parts, which pass; "/u02/./jars" fails on its "." part.
  for (const QStringView part : QStringView(directory).split(u'/'))
    if (part == u"." || part == u"..") return false;
  return true;
}

int apply_services_to_current_configs(QList<ServiceConfig>& configs, const QList<ServiceConfig>& found) {
  int count = 0;
  for (const ServiceConfig& service : found) {
    if (!is_safe_found_service(service)) continue;
    const QString jar = service.jar_name.trimmed();
    const QString name = service.service_name.trimmed();
    const QString directory = ensure_remote_directory(service.deploy_dir.trimmed());
    if (jar.isEmpty() || directory.isEmpty()) continue;
    const qsizetype match = find_matching_service(configs, name, jar);
    if (match < 0) {
      // "mdm-hub-6.1.jar" found without a name is appended as "mdm-hub-6.1".
      const QString fallback_name = jar.endsWith(QStringLiteral(".jar")) ? jar.chopped(4) : jar;
      configs.append({name.isEmpty() ? fallback_name : name, jar, directory});
    } else {
      ServiceConfig& record = configs[match];
      record.jar_name = jar;
      record.deploy_dir = directory;
      if (!name.isEmpty()) record.service_name = name;
    }
    ++count;
  }
  return count;
}

}  // namespace opsdesk
