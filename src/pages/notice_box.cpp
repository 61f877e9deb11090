/*
 * Puts archive notices on screen as message boxes, one after another in list order; warnings go
 * through MESSAGGIO, whose one-argument form covers a missing caption.
 */
#include "pages/notice_box.h"

#include "services/shell_messages.h"

namespace pages {

void tell(const archive::Notice& notice) {
  if (notice.empty()) return;
  if (notice.kind != messages::BoxKind::Warning)
    showMessageBox(notice.kind, notice.caption, notice.text);
  else if (notice.caption.isNull())
    MESSAGGIO(notice.text);
  else
    MESSAGGIO(notice.caption, notice.text);
}

void tell(const std::vector<archive::Notice>& notices) {
  for (const archive::Notice& notice : notices) tell(notice);
}

}  // namespace pages
