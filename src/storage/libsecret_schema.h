#pragma once

#include <libsecret/secret.h>

namespace opsdesk {

// The schema of every entry this program keeps in the Secret Service: the attributes "service"
// and "account", both text.
const SecretSchema* secret_schema();

}  // namespace opsdesk
