#pragma once

#include <QTest>

#include "storage/project.h"

// Readable failure output of QCOMPARE for our records.
namespace opsdesk {

inline char* toString(const Project& project) {
  return QTest::toString(QStringLiteral("Project(%1, %2, %3, %4, %5, %6)")
                             .arg(project.id, project.project_name, project.vpn_type, project.mdm_version,
                                  project.vpn_user, project.vpn_password));
}

}  // namespace opsdesk
