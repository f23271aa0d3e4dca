/*
 * Stores the message both as text and as UTF-8 for what().
 */
#include "common/user_error.h"

namespace opsdesk {

UserError::UserError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

}  // namespace opsdesk
