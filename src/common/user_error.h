#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace opsdesk {

// Base of every failure that reaches the user: it carries one finished message, which the
// action that caught it shows unchanged.
class UserError : public std::exception {
 public:
  explicit UserError(QString message);
  const QString& message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

}  // namespace opsdesk
