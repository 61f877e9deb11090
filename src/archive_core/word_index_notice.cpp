#include "archive_core/word_index_notice.h"

#include "archive_core/order_damage_notice.h"
#include "platform/messages/write_failure.h"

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

// The lines that say what is wrong with the index (`state`), name `what`
// (its file, or its file and error) and end with the cure.
QString indexStateText(const QString& state, const QString& what, const QString& effect = {}) {
  return QStringLiteral("L'indice delle parole ") + state + QStringLiteral(":\n") + what + u'\n' +
         (effect.isEmpty() ? QString() : effect + u'\n') + indexRebuildCureText();
}

// What a search says that a damaged index served: it looked, but not
// everywhere.
QString damagedSearchText(const data::DOCUMENTI& documents) {
  return indexStateText(QStringLiteral("è danneggiato"), documents.indexFilePath(),
                        QStringLiteral("Alcuni documenti potrebbero non essere trovati."));
}

// What a search says that read every document in its stead: it found
// them all, the index waits for its rebuild, and meanwhile each search
// takes longer.
QString waitingText(const data::DOCUMENTI& documents) {
  return indexStateText(QStringLiteral("attende la ricostruzione"), documents.indexFilePath(),
                        QStringLiteral("Finché non viene ricostruito, ogni ricerca legge tutti i documenti e "
                                       "richiede più tempo."));
}

// What the index could not do for the search itself.
QString searchErrorNotice(const data::DOCUMENTI& documents) {
  const QString error = documents.searchErrorText();
  if (error.isEmpty() || documents.indexInStep()) return error;
  if (documents.indexBusy()) return busyText(documents, tryAgainSoon());
  if (documents.fullTextDamaged())
    return wordIndexDamageText(documents.indexFilePath() + QStringLiteral(": ") + error);
  // Missing, or not to be opened: the engine's words after the file.
  return indexStateText(QStringLiteral("non è utilizzabile"),
                        documents.indexFilePath() + QStringLiteral(" (") + error + u')');
}

}  // namespace

QString wordIndexDamageText(const QString& indexError) {
  return indexStateText(QStringLiteral("è danneggiato"), indexError);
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
  // Full, or refusing writes, the index is sound: told as every refused
  // write is, its file and the file step that failed with the system's reason.
  if (!documents.fullTextDamaged())
    return Notice{
        QStringLiteral("Errore"),
        refusal + QStringLiteral(".\n") +
            messages::writeFailureText(documents.indexFilePath(), writeRefusalReason(documents, status))};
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
  const QString error = searchErrorNotice(documents);
  // An index that could not serve the search says so alone; one that
  // served it out of step says so beside what else stood in the way.
  if (!documents.searchOutOfStep() || !documents.indexInStep()) return error;
  const QString state =
      documents.searchReadEveryRecord() ? waitingText(documents) : damagedSearchText(documents);
  return error.isEmpty() ? state : error + u'\n' + state;
}

}  // namespace archive
