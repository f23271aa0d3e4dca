#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "storage/project.h"

namespace opsdesk {

// One Java service that the model recognised in a listing, normalised.
struct RecognizedService {
  QString service_name;
  QString jar_name;
  QString jar_version;
  QString deploy_dir;  // empty or ending in "/"
  bool is_custom = false;
  QString risk;

  bool operator==(const RecognizedService&) const = default;
};

// The normalised result of a service recognition. Only these members survive normalisation.
struct AIResult {
  QString detected_mdm_version;
  QString detected_jar_version;
  QString summary;
  QList<RecognizedService> services;
  QStringList missing_standard_services;
  QStringList extra_custom_services;
  QStringList version_conflicts;
  QStringList risks;

  bool operator==(const AIResult&) const = default;
};

// The result as a JSON object, members in the order of the structures above, is_custom as
// true/false.
boost::json::value ai_result_to_json(const AIResult& result);

// The user message of the recognition request: the project's name and MDM version, then the
// listing exactly as given.
QString build_service_analysis_prompt(const Project& project, const QString& listing);

// Builds an AIResult from whatever object the model answered with; never fails.
AIResult normalize_ai_result(const boost::json::object& answer);

// The elements of a JSON array as trimmed texts, blank ones dropped; anything but an array gives
// the empty list.
QStringList string_list(const boost::json::value& value);

// "/home/mdm/{short}/" of the cloud service named `service_name` (trimmed, exact match), else of
// the first cloud service whose jar prefix "kelvor-cloud-{service}-" starts `jar_name`, else "".
QString standard_deploy_dir(const QString& service_name, const QString& jar_name);

}  // namespace opsdesk
