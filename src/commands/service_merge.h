#pragma once

#include <QList>
#include <QString>

#include "commands/service_config.h"

namespace opsdesk {

// The position of the first record that has the service name (when it is not empty), or whose
// jar has the same service key (service_key_from_jar) as `jar_name`; -1 when there is none.
qsizetype find_matching_service(const QList<ServiceConfig>& configs, const QString& service_name,
                                const QString& jar_name);

// Whether a service found on a server (by the model, so untrusted) may be applied: no value holds
// a character forbidden in commands, the jar is a single file name (no "/", not "." or ".."),
// and the directory is absolute without "." or ".." components. Values are judged trimmed.
bool is_safe_found_service(const ServiceConfig& found);

// Merges services found on a server into one service list, in order. Unsafe services
// (is_safe_found_service) are skipped and not counted. Each found service's name,
// jar and directory are trimmed and the directory made to end with "/"; one without a jar or a
// directory is skipped. A matching record (find_matching_service) takes the jar, the directory
// and, when given, the name; otherwise a record is appended, named after the jar less ".jar"
// when it has no name. Returns how many found services were applied.
int apply_services_to_current_configs(QList<ServiceConfig>& configs, const QList<ServiceConfig>& found);

}  // namespace opsdesk
