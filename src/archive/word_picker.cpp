/*
 * Shows the word list in a one-column grid and hands the current row's word to the picker, staying
 * open for further choices. Insert and Delete arrive through an event filter on the grid, Enter
 * and Esc through the grid's owner methods. Insert writes a blank row to the table before its
 * editor opens; newWord_ holds that row's number until the edit ends or the dialog is destroyed,
 * when the row is deleted if still blank. The table must outlive the dialog, since the destructor
 * may still write to it.
 */
#include "archive/word_picker.h"

#include "data/write_refusal.h"
#include "platform/messages/message_sink.h"
#include "services/shell_messages.h"

#include "platform/texts/texts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

DWNOMI::DWNOMI(QWidget* owner, archive::WordPickerOwner& picker, data::DBNOMI& words)
    : QDialog(owner), picker_(picker), words_(words), grid_(new MYBBROWSER(this)) {
  setModal(true);
  setWindowTitle(texts::text(1170));
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(texts::text(1172), this);
  hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(hint);
  layout->addWidget(grid_, 1);
  auto* keys = new QHBoxLayout;
  keys->addWidget(new QLabel(texts::text(1173), this));
  auto* remove = new QLabel(texts::text(1174), this);
  remove->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  keys->addWidget(remove);
  layout->addLayout(keys);
  resize(284, 400);

  grid_->USE(&words_, {ui::GridColumn::field(words_, QStringLiteral("NOME"))});
  grid_->SETSYMCAPTION({{QStringLiteral("NOME"), texts::text(1171)}});
  grid_->installEventFilter(this);
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { ITEMSELECTED(); });
}

DWNOMI::~DWNOMI() {
  // The check queued by CELLEDIT does not run once the dialog is gone, so it is made here.
  if (newWord_ != 0) dropBlankNewWord();
}

bool DWNOMI::ITEMSELECTED() {
  if (grid_->INEDIT()) return false;
  // An empty list or a blank row has no word: nothing to add to the title.
  const QString word = words_.eof() ? QString() : words_.FIELDGET(u"NOME").toString();
  if (!word.trimmed().isEmpty()) picker_.SCELTANOMIAGGIUNGI(word);
  return true;
}

bool DWNOMI::MYESCAPE() {
  if (grid_->INEDIT()) return false;
  reject();
  return true;
}

void DWNOMI::APPENDRECORD() {
  const std::uint32_t before = words_.eof() ? 0 : words_.recNo();
  const xbase::Status appended = words_.append();
  const xbase::Status written = appended.ok() ? words_.commit() : appended;
  // Released even when the commit failed; after a failed append there is no new row to unlock.
  if (appended.ok()) (void)words_.unlock(words_.recNo());  // releasing a lock only
  if (!written.ok()) {
    tellWriteFailure(words_.dataFilePath(), data::writeRefusalReason(words_, written));
    return;
  }
  // Set before the editor opens, because CELLEDIT looks at it when the edit ends.
  newWord_ = words_.recNo();
  beforeNew_ = before;
  grid_->showServerRecord();
  grid_->setFocus();
  grid_->edit(grid_->currentIndex());
  // An editor that did not open sends no End or Cancel, so the blank row goes now.
  if (!grid_->INEDIT()) dropBlankNewWord();
}

void DWNOMI::DELETERECORD() {
  if (words_.eof()) return;
  (void)deleteCurrent();
  (void)words_.skip(-1);
  // Stepping back from the first row runs off the start; the top gives the grid a row again.
  if (words_.bof()) (void)words_.goTop();
  grid_->showServerRecord();
}

bool DWNOMI::deleteCurrent() {
  const std::uint32_t row = words_.recNo();
  xbase::Status status = words_.delete_();
  if (status.ok()) status = words_.commit();
  (void)words_.unlock(row);  // releasing a lock only
  if (!status.ok()) tellWriteFailure(words_.dataFilePath(), data::writeRefusalReason(words_, status));
  return status.ok();
}

bool DWNOMI::CELLEDIT(CellEdit mode, const QString&) {
  // Looked at once the view has closed the editor: the row may go then.
  if (newWord_ != 0 && (mode == CellEdit::End || mode == CellEdit::Cancel))
    messages::later(this, [this] { dropBlankNewWord(); });
  return true;
}

void DWNOMI::dropBlankNewWord() {
  // Cleared first, so a second call finds 0 and deletes nothing.
  const std::uint32_t row = std::exchange(newWord_, 0);
  if (row == 0 || !words_.goTo(row).ok() || words_.eof()) return;
  if (words_.deleted() || !words_.FIELDGET(u"NOME").toString().trimmed().isEmpty()) {
    grid_->showServerRecord();
    return;
  }
  // With row 7 current, Insert may add row 12; left blank, 12 is deleted and 7 is current again. A
  // beforeNew_ of 0 means there was no row to return to.
  if (deleteCurrent() && beforeNew_ != 0) (void)words_.goTo(beforeNew_);
  if (words_.eof() || words_.deleted()) (void)words_.goTop();
  grid_->showServerRecord();
}

void DWNOMI::keyPressEvent(QKeyEvent* event) {
  // Esc is the grid's (MYESCAPE on release); Enter must not close the dialog.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Only outside an edit: while a word is being typed, Delete must erase a character, not the row.
bool DWNOMI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress && !grid_->INEDIT()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert) {
      APPENDRECORD();
      return true;
    }
    if (key == Qt::Key_Delete) {
      DELETERECORD();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
