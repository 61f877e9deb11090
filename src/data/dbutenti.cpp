#include "data/dbutenti.h"

#include "platform/xbase/expression.h"

namespace data {

namespace {

// The user code at its width and the password as the logon compares it.
QString userCode(const xbase::Navigator& users) {
  return xbase::text::padRight(users.fieldGet(u"CODICE").valueOr(xbase::Value()).toString(), 3);
}
QString significantPassword(const QString& password) {
  return xbase::text::padRight(password, 10);
}

}  // namespace

xbase::Status storeUserPassword(xbase::Navigator& users, const QString& password,
                                crypto::PasswordHashLimits limits) {
  const QString hash = crypto::hashPassword(userCode(users), significantPassword(password), limits);
  if (hash.isEmpty())
    return xbase::Status(xbase::StatusCode::IoError, QStringLiteral("password hash failed"));
  const int width = users.fieldDef(users.fieldPos(u"PASSWORD")).length;
  if (hash.size() > width) {
    return xbase::Status(xbase::StatusCode::InvalidArgument,
                         QStringLiteral("PASSWORD field too narrow for a password hash (%1)").arg(width));
  }
  return users.fieldPut(u"PASSWORD", hash);
}

bool verifyUserPassword(const xbase::Navigator& users, const QString& password) {
  const auto stored = users.fieldGet(u"PASSWORD");
  if (!stored.ok()) return false;
  const QString hash = xbase::text::trimRight(stored.value().toString());
  return !hash.isEmpty() && crypto::verifyPassword(hash, userCode(users), significantPassword(password));
}

}  // namespace data
