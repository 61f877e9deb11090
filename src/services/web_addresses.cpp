#include "services/web_addresses.h"

QUrl webAddress(const QString& text) {
  // StrictMode refuses malformed text that the default mode would try to repair.
  const QUrl address(text.trimmed(), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  return address;
}

bool isWebAddress(const QString& text) {
  return !webAddress(text).isEmpty();
}

QUrl storedWebAddress(const QString& stored) {
  const QString text = stored.trimmed();
  return webAddress(text.startsWith(u"www.", Qt::CaseInsensitive) ? QStringLiteral("http://") + text : text);
}
