#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>

#include "common/user_error.h"

namespace opsdesk {

// The VPN login kinds, in the order the project dialog offers them.
inline const QStringList VPN_TYPES = {
    QStringLiteral("aTrust"),       QStringLiteral("Hillstone Secure Connect"),
    QStringLiteral("easy connect"), QStringLiteral("FortiClient VPN"),
    QStringLiteral("网页登录"),     QStringLiteral("无VPN"),
};
// The kind without VPN account and password.
inline const QString NO_VPN = QStringLiteral("无VPN");

// Whether `kind` is exactly one of VPN_TYPES (letter case and inner spaces count).
inline bool is_vpn_type(const QString& kind) {
  return std::any_of(VPN_TYPES.cbegin(), VPN_TYPES.cend(),
                     [&kind](const QString& type) { return type == kind; });
}

// One customer project as the store hands it out.
struct Project {
  QString id;  // random version-4 UUID, never changed
  QString project_name;
  QString vpn_type;  // one of VPN_TYPES
  QString mdm_version;
  QString vpn_user;
  QString vpn_password;

  bool operator==(const Project&) const = default;
};

// What the engineer enters for a project, as typed: the store trims and checks it. The account
// and the password may be left out, as for a project without VPN.
struct ProjectFields {
  QString project_name;
  QString vpn_type;
  QString mdm_version;
  QString vpn_user = {};
  QString vpn_password = {};
};

// The account and password of one project.
struct VpnCredentials {
  QString vpn_user;
  QString vpn_password;
};

// Every failure of the project store, with the message to show.
class StorageError : public UserError {
 public:
  using UserError::UserError;
};

}  // namespace opsdesk
