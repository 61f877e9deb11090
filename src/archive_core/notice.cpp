/*
 * Writes the access-log row through logAccessFailure and turns the non-empty text it returns into
 * one more notice.
 */
#include "archive_core/notice.h"

#include "platform/texts/texts.h"
#include "services/lookups.h"

namespace archive {

void tellLogFailure(std::vector<Notice>& notices, const QString& code, int logTextId) {
  if (QString failure = logAccessFailure(code, texts::text(logTextId)); !failure.isEmpty())
    notices.push_back({QStringLiteral("Errore"), std::move(failure)});
}

}  // namespace archive
