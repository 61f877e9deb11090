/*
 * Decides whether a save may overwrite a record, from what happened to it since it was read. Only
 * a changed record asks the user; a deleted one is just reported.
 */
#include "services/save_over_read.h"

#include "platform/texts/texts.h"
#include "services/shell_messages.h"

SaveOverRead askSaveOverRead(const data::SinceRead& since, const data::RecordNaming& record) {
  switch (since.state) {
    case data::SinceRead::State::AsRead:
      return SaveOverRead::Write;
    case data::SinceRead::State::Deleted:
      MESSAGGIO(texts::text(1024), data::deletedElsewhereText(record));
      return SaveOverRead::Deleted;
    case data::SinceRead::State::Changed:
      return AFYNBOX(data::changedElsewhereQuestion(record, since.changedFields), texts::text(1024))
                 ? SaveOverRead::Write
                 : SaveOverRead::ReadAgain;
  }
  // Reached only if state holds none of the three values above.
  return SaveOverRead::Write;
}
