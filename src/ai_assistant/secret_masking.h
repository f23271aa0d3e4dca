#pragma once

#include <QString>

namespace opsdesk {

// What stands in place of a masked value.
inline const QString SECRET_MASK = QStringLiteral("******");

struct MaskedText {
  QString text;
  int masked = 0;  // how many values were replaced
};

// The text with every value that looks like a secret replaced by SECRET_MASK, for text that
// leaves the machine (a pasted process listing carries the JVM's options). Masked:
// - options and assignments whose name holds password, passwd, pwd, secret, token, apikey /
//   api-key / api_key, accesskey / access-key / access_key or credential (any case):
//   "-Dx.password=v", "--db.password=v", "--password v", "password: v", "db.password = v",
//   "DB_PASSWORD=v",
//   "export API_TOKEN='v w'" (quotes kept, the quoted value masked whole);
// - such parameters inside addresses: "?password=v", "&token=v", ";password=v" (JDBC), the value
//   ending at the next "&", ";" or "#";
// - the password of an address's user information: "scheme://user:v@host".
// Not masked: empty values, values already masked, placeholders such as "${DB_PASSWORD}", and
// the shell's PWD and OLDPWD (working directories, not passwords).
MaskedText mask_secrets(const QString& text);

}  // namespace opsdesk
