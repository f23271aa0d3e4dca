#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "commands/service_config.h"

namespace opsdesk {

// "MDM9", "MDM12" or "RIR13" for a free-text version such as "V9.5" or "rir13.2.0.0"; any other
// text comes back in its normalised form (trimmed, upper-cased, without spaces, "-" and "_").
QString normalize_mdm_version(const QString& version);

// The full jar version of a cloud installation ("13.2.0.0" from "rir13.2.0.0"): three to six
// dot-separated numbers starting with 12 or 13; none when the text holds no such run.
std::optional<QString> cloud_jar_version(const QString& version);

// The default service packages of a version: 13 MDM9 records, 11 cloud records carrying the
// version's jar version, or an empty list. Every call returns fresh records.
QList<ServiceConfig> service_configs_for_mdm_version(const QString& version);

// Why a version has no default packages, for the pages to show in place of rows; empty when there
// is nothing to explain. {value} in the message is the version exactly as passed.
QString service_config_message(const QString& version);

// The key under which a jar name is matched to a service: "kelvor-cloud-", ".jar" and a trailing
// "-{jar version}" stripped. The key of every default record's jar is its service name.
QString service_key_from_jar(const QString& jar_name);

}  // namespace opsdesk
