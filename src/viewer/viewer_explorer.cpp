/*
 * Turns the archive's explorer and subjects window into reading versions by letting the base
 * classes build themselves and then removing or overriding what would change data. The explorer's
 * commands act on the current document, found through commands() and documents(). BUTTONMOD locks
 * the record and opens a card on the explorer's own table, and the explorer stays disabled until
 * that card's CLOSE enables it again. Printing works on a separate copy of the page rows, which
 * lives as long as its dialog. Attached files are looked up on disc at the moment of opening.
 */
#include "viewer/viewer_explorer.h"

#include "archive_core/document_commands.h"
#include "archive_core/document_store.h"
#include "pages/notice_box.h"
#include "pages/page_source.h"
#include "pages/print_documents.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/small_edits.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/images/pictures.h"
#include "viewer/document_card.h"
#include "viewer/viewer_startup.h"
#include "ui/framework/held_deletes.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace viewer {

// --- the subjects picker

DWSOGGETTI::DWSOGGETTI(QWidget* owner) : ::DWSOGGETTI(owner) {
  // The overrides of CREA, SALVA, ABBANDONA and STAMPA are empty as well, so a call that arrives
  // by some way other than these buttons still changes nothing.
  for (QWidget* button : {OCCCREA, OCCSALVA, OCCABBANDONA, OCCSTAMPA}) button->hide();
  // The edit page takes typing but never turns dirty: nothing is stored,
  // and the list tab stays free.
  if (OTPTAB2SOGGETTI) OTPTAB2SOGGETTI->ALLTRIGDIRTY = false;
}

// The base version goes first, so that the settings below have the last word at each visit to the
// page. Clearing LDIRTY leaves the page counted as unchanged.
void DWSOGGETTI::TAB2SELECTED() {
  ::DWSOGGETTI::TAB2SELECTED();
  if (!OTPTAB2SOGGETTI) return;
  OTPTAB2SOGGETTI->NUOVO->hide();
  OTPTAB2SOGGETTI->SUBCODIC->setEnabled(false);
  OTPTAB2SOGGETTI->LDIRTY = false;
}

// --- the explorer

DOCUMENTIEXPLORER::DOCUMENTIEXPLORER(QWidget* owner) : ::DOCUMENTIEXPLORER(owner, Deferred{}) {
  // Called here and not from the base constructor, where virtual calls would still reach the
  // base's versions instead of overrides such as CREATEOUTLOOKBAR.
  build();
  // adjustForReading uses the tree, grid, menu and search pane without testing for null, so it is
  // skipped when the explorer's tables are not open.
  if (USED()) adjustForReading();
}

void DOCUMENTIEXPLORER::adjustForReading() {
  TRVSTANDARD* tree = TREEVIEW();
  tree->setToolTip(QString());
  tree->setAcceptDrops(false);
  tree->setDragDropMode(QAbstractItemView::NoDragDrop);
  // The tree's menu would offer changes the viewer does not make.
  tree->setContextMenuPolicy(Qt::NoContextMenu);

  MYSEEKBBROWSER* grid = BBROWSER1();
  grid->setDragEnabled(false);
  grid->setDragDropMode(QAbstractItemView::NoDragDrop);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setToolTip(texts::text(1406));

  QMenu* menu = gridMenu();
  // The inherited entries are dropped and the menu is filled afresh from the table below.
  menu->clear();
  // An entry whose textId is 0 becomes a separator, and its other members are not read.
  struct Item {
    int id;
    int textId;
    const char* text;  // a wording of its own; nullptr: the table's
    void (DOCUMENTIEXPLORER::*method)();
  };
  const Item items[] = {
      {9532, 1165, nullptr, &DOCUMENTIEXPLORER::OPENLOCAL},
      {9533, 1166, nullptr, &DOCUMENTIEXPLORER::OPENBACKUP},
      {0, 0, nullptr, nullptr},
      {9535, 1012, nullptr, &DOCUMENTIEXPLORER::BUTTONMOD},
      {0, 0, nullptr, nullptr},
      {9537, 1015, nullptr, &DOCUMENTIEXPLORER::BUTTONSTAMPA},
  };
  for (const Item& item : items) {
    if (!item.textId) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.text ? texts::text(item.textId, QString::fromUtf8(item.text))
                                                : texts::text(item.textId));
    action->setData(item.id);
    // The method pointer is copied into the lambda because items is local and gone by the time the
    // user picks an entry.
    documentMenu()->actOnDocument(action, [this, method = item.method] { (this->*method)(); });
  }

  // The search pane's own texts; no filter group title.
  RICERCAWINDOW* pane = searchPane();
  // The label is found by its caption and not by its object name. Both texts come from the same
  // table, so the match does not depend on the language in use.
  for (QLabel* label : pane->findChildren<QLabel*>())
    if (label->text() == texts::text(1360)) label->setText(texts::text(1057));
  pane->ODCSOLODAESEGUIRE->setText(texts::text(1149));
  if (auto* filter = pane->findChild<QGroupBox*>(QStringLiteral("GROUPBOX2"))) filter->setTitle(QString());
}

void DOCUMENTIEXPLORER::CREATEOUTLOOKBAR() {
  auto* bar = new OUTLOOKBAR(this, -1, QPoint(), QSize());
  bar->setOutlookBarOwner(this);
  bar->setBACKGROUNDCOLOR(QColor(200, 200, 200));
  ui::ImageList images{QSize(32, 32), {}};
  for (const char16_t* name : {u"APRE", u"NUOVODOC", u"STAMPANTE", u"USCITA"})
    images.icons << ui::images::resourceIcon(name);
  bar->setIMAGELIST(images);
  auto header = std::make_unique<OUTLOOKBARHEADER>(QStringLiteral("ZWEI"), texts::text(1273));
  // OLBITEMCLICKED recognises the entry by the symbol "ZWEIDREI", so the two places must change
  // together.
  header->ADDITEM(std::make_unique<OUTLOOKBARITEM>(QStringLiteral("ZWEIDREI"), texts::text(1275), 1));
  bar->ADDHEADER(std::move(header));
  bar->setACTIVEHEADER(QStringLiteral("ZWEI"));
  setOutlookBar(bar);
}

void DOCUMENTIEXPLORER::OLBITEMCLICKED(OUTLOOKBARITEM* item) {
  if (item && item->NAMESYM() == u"ZWEIDREI") BUTTONMOD();
}

// Refuses the start of an edit and answers true to the other modes.
bool DOCUMENTIEXPLORER::CELLEDIT(CellEdit mode, const QString&) {
  return mode != CellEdit::Begin;
}

// "A01" gets six blanks and so no longer matches the start of "A01B". A code of nine or more
// characters comes back unchanged, as leftJustified does not cut by default.
QString DOCUMENTIEXPLORER::listedCategory(const QString& nodeCode) const {
  // A node lists the documents filed exactly under its code: the whole
  // 9-character category, blank-padded.
  return nodeCode.leftJustified(9, u' ');
}

// Takes no lock, and in this mode the card releases none when it closes. A null documents() is
// allowed: the card then makes its own table.
void DOCUMENTIEXPLORER::BUTTONINS() {
  auto* card = new ARCHEDITWINDOW(window(), documents(), QStringLiteral("INSERIMENTO"), this);
  setEnabled(false);
  card->show();
}

void DOCUMENTIEXPLORER::BUTTONMOD() {
  data::DOCUMENTI* table = documents();
  // Without a current document there is no record to lock or read, so the empty card opens
  // instead.
  if (!table || commands()->currentCode().isEmpty()) return BUTTONINS();
  // A record that cannot be locked gives a warning and no card, and the explorer stays enabled. On
  // success the card's CLOSE releases the lock.
  if (!NETLOCK(*table, kRecordLock)) {
    ui::execBox(QMessageBox::Warning, QStringLiteral("Warning"), texts::text(1235), QMessageBox::Ok, window());
    return;
  }
  auto* card = new ARCHEDITWINDOW(window(), table, QStringLiteral("MODIFICA"), this);
  // The card shares the explorer's table, so the user must not move to another record while it is
  // open.
  setEnabled(false);
  card->show();
}

void DOCUMENTIEXPLORER::BUTTONSTAMPA() {
  const QString first = commands()->firstPagePath();
  // The first page alone decides: if it is a PDF, its program opens it and no printing dialog
  // appears.
  if (archive::DocumentCommands::isPdfPage(first)) return RUNEXECUTABLEPDF(first);
  // The dialog prints from its own copy of the document's page rows.
  struct Printed {
    // Declared first because list refers to it: members are destroyed in reverse order, so the
    // rows outlast the list.
    data::TEMPIMMAGINI rows;
    pages::PageList list{rows};
    pages::FolderPageSource source{programState().CTIFDIRECTORY()};
  };
  // On the heap because show() returns at once and the dialog goes on using the rows after this
  // method has ended.
  auto* printed = new Printed;
  pages::tell(archive::loadPageRows(commands()->currentCode(), printed->rows, nullptr, nullptr, false,
                                    [](const QString& question) { return AFYNBOX(question); })
                  .notices);
  (void)printed->rows.goTop();
  auto* dialog = new DWPRINTDOCUMENTS(window(), printed->list, printed->source,
                                      DWPRINTDOCUMENTS::Options{.printerChoice = false});
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // destroyed is sent after the dialog's own destructor has run, so the list and source are there
  // for as long as that code may need them.
  connect(dialog, &QObject::destroyed, [printed] { delete printed; });
  dialog->show();
}

void DOCUMENTIEXPLORER::RUNEXECUTABLEPDF(const QString& file) {
  if (!file.isEmpty() && QFileInfo(file).isFile()) archive::openWithDesktop(file);
}

QString DOCUMENTIEXPLORER::localFilePath() const {
  const data::DOCUMENTI* table = documents();
  if (!table || commands()->currentCode().isEmpty()) return {};
  const QString code = xbase::text::trimBoth(table->fieldText("CODICE"));
  const QString name = plainStoredName(table->fieldText("FILENAME"));
  if (!name.isEmpty()) {
    // For code "00012" and name "a.doc" this tries "00012_a.doc" and then "a.doc". The name with
    // the code goes first, since the bare name could also belong to another document's file.
    for (const QString& candidate : {code + u'_' + name, name}) {
      const QString file = existingStoredFile(enteredFilesFolder(), candidate);
      if (!file.isEmpty()) return file;
    }
  }
  // Returned without looking whether the file exists; OPENLOCAL tests that and names this path in
  // its message.
  return recordedPath(table->fieldText("PATHDBF"));
}

void DOCUMENTIEXPLORER::OPENLOCAL() {
  if (commands()->currentCode().isEmpty()) return;
  const QString path = localFilePath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return tellFileNotFound(path);
  archive::openWithDesktop(path);
}

void DOCUMENTIEXPLORER::OPENBACKUP() {
  if (commands()->currentCode().isEmpty()) return;
  const QString folder = programState().CFILEDIRECTORY();
  const QString stored = documents()->fieldText("FILENAME1");
  const QString file = existingStoredFile(folder, stored);
  // A failed search returns an empty string, so the path for the message is put together again
  // from the folder and the stored name.
  if (file.isEmpty()) return tellFileNotFound(folder + xbase::text::trimRight(stored));
  archive::openWithDesktop(file);
}

DWSOGGETTI* DOCUMENTIEXPLORER::openSubjectPicker() {
  auto* picker = new DWSOGGETTI(window());
  if (!picker->USED()) {
    // The message uses the picker's table, so it must come before the picker is deleted.
    archive::showTableNotOpened(*picker->ODBSOGGETTI);
    delete picker;
    return nullptr;
  }
  ui::showInClientArea(window(), picker);
  return picker;
}

DOCUMENTIEXPLORER* openDocumentExplorer(QWidget* owner) {
  // The cast holds because the factory passed in makes the viewer's class; a null result stays
  // null.
  return static_cast<DOCUMENTIEXPLORER*>(
      archive::showDocumentExplorer(owner, [owner] { return new DOCUMENTIEXPLORER(owner); }));
}

}  // namespace viewer
