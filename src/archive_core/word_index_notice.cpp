#include "archive_core/word_index_notice.h"

#include "archive_core/order_damage_notice.h"

namespace archive {

namespace {

// The lines that say another station holds the index, name its file and
// end with `ask` (a question or advice to try again).
QString busyText(const data::DOCUMENTI& documents, const QString& ask) {
  return QStringLiteral("Indice delle parole in uso da un'altra postazione:\n") + documents.indexFilePath() +
         u'\n' + ask;
}

QString tryAgainSoon() {
  return QStringLiteral("Riprovare tra qualche istante.");
}

}  // namespace

QString wordIndexDamageText(const QString& indexError) {
  return QStringLiteral("L'indice delle parole è danneggiato:\n") + indexError + QLatin1Char('\n') +
         indexRebuildCureText();
}

bool refusedByBusyWordIndex(const data::DOCUMENTI& documents, const xbase::Status& status) {
  return documents.refusedByIndex(status) && documents.indexBusy();
}

QString wordIndexBusyQuestion(const data::DOCUMENTI& documents) {
  return busyText(documents, QStringLiteral("Riprovo?"));
}

std::optional<Notice> wordIndexRefusal(const data::DOCUMENTI& documents, const QString& refusal,
                                       const xbase::Status& status) {
  if (!documents.refusedByIndex(status)) return std::nullopt;
  // Held elsewhere: the index is sound, and the write may go a moment later.
  if (documents.indexBusy())
    return Notice{QString(), refusal + QStringLiteral(".\n") + busyText(documents, tryAgainSoon())};
  // Full, or refusing writes, the index is sound: its file and error alone.
  if (!documents.fullTextDamaged()) return writeFailure(refusal, status.message());
  return Notice{QStringLiteral("Errore"),
                refusal + QStringLiteral(".\n") + wordIndexDamageText(status.message())};
}

Notice documentNotSaved(const data::DOCUMENTI& documents, const QString& refusal,
                        const xbase::Status& status) {
  // The memo file held elsewhere is named instead of the table, which is sound.
  if (const QString busy = memoFileBusyText(documents, status); !busy.isEmpty())
    return Notice{QString(), refusal + QStringLiteral(".\n") + busy};
  return wordIndexRefusal(documents, refusal, status)
      .value_or(writeFailure(refusal + QStringLiteral(" in ") + documents.path(),
                             writeRefusalReason(documents, status)));
}

QString wordIndexSearchFailure(const data::DOCUMENTI& documents) {
  const QString error = documents.searchErrorText();
  if (error.isEmpty() || documents.indexInStep()) return error;
  if (documents.indexBusy()) return busyText(documents, tryAgainSoon());
  if (documents.fullTextDamaged())
    return wordIndexDamageText(documents.indexFilePath() + QStringLiteral(": ") + error);
  return error;
}

}  // namespace archive
