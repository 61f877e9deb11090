#include "archive_core/word_index_notice.h"

#include "platform/texts/texts.h"

namespace archive {

namespace {

// A menu command as its menu shows it, without the key mark.
QString menuCaption(int textId) {
  return texts::text(textId).remove(QLatin1Char('&'));
}

}  // namespace

QString wordIndexDamageText(const QString& indexError) {
  return QStringLiteral("L'indice delle parole è danneggiato:\n") + indexError +
         QStringLiteral("\nPer ripararlo eseguire «%1» dal menu «%2».")
             .arg(menuCaption(1014), menuCaption(1017));
}

std::optional<Notice> wordIndexRefusal(const data::DOCUMENTI& documents, const QString& refusal,
                                       const xbase::Status& status) {
  if (!documents.refusedByIndex(status)) return std::nullopt;
  // Busy (a rebuild elsewhere) or full, the index is sound: its file and error alone.
  if (!documents.fullTextDamaged()) return writeFailure(refusal, status.message());
  return Notice{QStringLiteral("Errore"),
                refusal + QStringLiteral(".\n") + wordIndexDamageText(status.message())};
}

}  // namespace archive
