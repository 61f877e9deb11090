#pragma once

// What the user is told when the documents' word index (Document.IA) stood
// in the way: a write it refused, a search it could not serve. The index is
// named by its file, and a damaged one with the command that makes it anew;
// never the documents table, which is sound.

#include "archive_core/notice.h"
#include "data/documenti.h"
#include "platform/xbase/status.h"

#include <optional>

namespace archive {

// `refusal` is "Documento … non salvato" (no file): the notice of a write
// of `documents` that failed with `status` when the word index refused it;
// nothing when the failure was another's.
std::optional<Notice> wordIndexRefusal(const data::DOCUMENTI& documents, const QString& refusal,
                                       const xbase::Status& status);

// The lines that name a damaged word index, its error and the cure.
QString wordIndexDamageText(const QString& indexError);

}  // namespace archive
