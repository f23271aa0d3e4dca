#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace opsdesk {

// One deployable service package: the name shown to the engineer, the jar's file name (no
// directory) and the server directory that holds the jar (default records end it with "/").
struct ServiceConfig {
  QString service_name;
  QString jar_name;
  QString deploy_dir;

  bool operator==(const ServiceConfig&) const = default;
};

// MDM9 keeps every jar in one directory.
inline const QString MDM9_DEPLOY_DIR = QStringLiteral("/u02/jars/");

// The jars of an MDM9 installation, in the order the service tables show them.
inline const QStringList MDM9_JARS = {
    QStringLiteral("p-flow-6.1.jar"),        QStringLiteral("p-desk-6.1.jar"),
    QStringLiteral("p-kernel-6.1.jar"),      QStringLiteral("mdm-hub-6.1.jar"),
    QStringLiteral("mdm-runtime-6.1.jar"),   QStringLiteral("mdm-bus-6.1.jar"),
    QStringLiteral("mdm-stats-6.1.jar"),     QStringLiteral("mdm-purge-6.1.jar"),
    QStringLiteral("mdm-numbering-6.1.jar"), QStringLiteral("mdm-webapp-6.1.jar"),
    QStringLiteral("mdm-plugin-6.1.jar"),    QStringLiteral("mdm-search-6.1.jar"),
    QStringLiteral("mdm-jobs-6.1.jar"),
};

// The services of an MDM12 or RIR13 (cloud) installation, in table order.
inline const QStringList MDM_CLOUD_SERVICE_NAMES = {
    QStringLiteral("portal"),
    QStringLiteral("identity"),
    QStringLiteral("shared-service"),
    QStringLiteral("rp-vz-service"),
    QStringLiteral("blob-service"),
    QStringLiteral("router"),
    QStringLiteral("txn-service"),
    QStringLiteral("mdm-bus-service"),
    QStringLiteral("mdm-schema-service-zelt"),
    QStringLiteral("mdm-audit-service"),
    QStringLiteral("cron-task-service"),
};

// Cloud service name -> its short directory under "/home/mdm/", in the order of
// MDM_CLOUD_SERVICE_NAMES (one entry per name, no others).
inline const QList<std::pair<QString, QString>> MDM_CLOUD_SERVICE_DIRS = {
    {QStringLiteral("portal"), QStringLiteral("portal")},
    {QStringLiteral("identity"), QStringLiteral("identity")},
    {QStringLiteral("shared-service"), QStringLiteral("shared")},
    {QStringLiteral("rp-vz-service"), QStringLiteral("rp-vz")},
    {QStringLiteral("blob-service"), QStringLiteral("blob")},
    {QStringLiteral("router"), QStringLiteral("router")},
    {QStringLiteral("txn-service"), QStringLiteral("txn")},
    {QStringLiteral("mdm-bus-service"), QStringLiteral("mdm-bus")},
    {QStringLiteral("mdm-schema-service-zelt"), QStringLiteral("mdm-schema")},
    {QStringLiteral("mdm-audit-service"), QStringLiteral("mdm-audit")},
    {QStringLiteral("cron-task-service"), QStringLiteral("cron-task")},
};

}  // namespace opsdesk
