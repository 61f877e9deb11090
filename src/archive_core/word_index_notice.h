#pragma once

// What the user is told when the documents' word index (Document.IA) stood
// in the way: a write it refused, a search it could not serve. The index is
// named by its file, a damaged one with the command that makes it anew, one
// that another station holds with the advice to try again; never the
// documents table, which is sound.

#include "archive_core/notice.h"
#include "data/documenti.h"
#include "platform/xbase/status.h"

#include <optional>

namespace archive {

// `refusal` is "Documento … non salvato" (no file): the notice of a write
// of `documents` that failed with `status` when the word index refused it
// (its files refusing the write: "Errore di scrittura: …/Document.IA" with
// the file step that failed and the system's reason); nothing when the
// failure was another's.
std::optional<Notice> wordIndexRefusal(const data::DOCUMENTI& documents, const QString& refusal,
                                       const xbase::Status& status);

// The notice of a write of `documents` that failed with `status`, whatever
// refused it: its memo file held by another station (named, with the advice
// to try again), the word index's refusal as above, else "<refusal> in
// <file>" with the reason (an index of the table that cannot be read, by name).
// The document form's save and the explorer's commands tell it alike.
Notice documentNotSaved(const data::DOCUMENTI& documents, const QString& refusal,
                        const xbase::Status& status);

// Whether `status`, a write's failure, is the word index's refusal while
// another station held it: the write may succeed if tried again.
bool refusedByBusyWordIndex(const data::DOCUMENTI& documents, const xbase::Status& status);
// The question asked then, as for a table in use.
QString wordIndexBusyQuestion(const data::DOCUMENTI& documents);

// What a search that the word index could not serve says (searchErrorText()
// when the index was not the cause), and what one says that ran while the
// index was out of step: the index named, and the cure, with that it waits
// for its rebuild (its mark standing, or its opener finding it so: the
// search read every document instead) or, damaged, that some documents may
// not be found. Empty when the index served the search in step.
QString wordIndexSearchFailure(const data::DOCUMENTI& documents);

// The lines that name a damaged word index, its error and the cure.
QString wordIndexDamageText(const QString& indexError);

}  // namespace archive
