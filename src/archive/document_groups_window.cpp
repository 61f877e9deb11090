/*
 * Shows the linked groups of one document in three grids whose tables all come from groups_: the
 * groups, the members of the selected group and the document list. The button handlers for adding
 * and moving pass the work to groups_, show the notice it returns and then refresh the first two
 * grids. Opening a member for editing goes another way: it uses a table instance of its own, which
 * is handed over to the edit form.
 */
#include "archive/document_groups_window.h"

#include "archive/tell.h"

#include "archive/document_form.h"
#include "platform/texts/texts.h"
#include "services/held_for_change.h"
#include "services/lookup_functions.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/browse_grid.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/images/pictures.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

DWSCELTADOCUMENTI::DWSCELTADOCUMENTI(QWidget* owner, const QString& code)
    : V4_DATAWINDOW(owner, QSize(900, 450)), groups_(code) {
  // Closing destroys the window, so it must be created with new, and a pointer to it is no longer
  // valid after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setCAPTIONBBROWSER(texts::text(1222));
  QWidget* s = SURFACE();
  ui::label(s, texts::text(1385), {5, 5, 120, 20});
  ui::label(s, texts::text(1383), {130, 5, 260, 20});
  ui::label(s, texts::text(1384), {470, 5, 200, 20});
  BBROWSER3 = new MYBBROWSER(s);
  BBROWSER3->setGeometry(5, 28, 120, 370);
  BBROWSER1 = new MYBBROWSER(s);
  BBROWSER1->setGeometry(130, 28, 260, 370);
  BBROWSER1->verticalHeader()->setVisible(true);
  BBROWSER2 = new MYSEEKBBROWSER(s);
  BBROWSER2->setGeometry(470, 28, 425, 370);
  BBROWSER2->verticalHeader()->setVisible(true);
  SPOSTASINISTRA_ = ui::button(s, texts::text(1386), {395, 120, 70, 26});
  SPOSTADESTRA_ = ui::button(s, texts::text(1387), {395, 152, 70, 26});
  AGGIUNGIGRUPPO_ = ui::button(s, texts::text(1382), {5, 405, 200, 28});
  MODIFICADOCUMENTO_ = ui::button(s, texts::text(1275), {210, 405, 160, 28});
  ENDWINDOW_ = ui::button(s, {}, {850, 405, 44, 36});
  ENDWINDOW_->setIcon(QIcon(USCITA()));

  // The grids receive the addresses of tables reached through groups_, so they must not outlive
  // it; the destructor sees to that.
  data::DBGRUPPODOCUM& groupRows = groups_.groups();
  BBROWSER3->USE(&groupRows, {ui::GridColumn::field(groupRows, QStringLiteral("CODICEGR"))});
  BBROWSER3->SETSYMCAPTION({{QStringLiteral("CODICEGR"), texts::text(1392)}});
  BBROWSER3->SETALLNOEDIT();
  data::DBGRUPPODOCUM& members = groups_.members();
  BBROWSER1->USE(
      &members,
      {ui::GridColumn::field(members, QStringLiteral("GRUPPODOC")),
       ui::GridColumn::computed(QStringLiteral("TITOLO"), texts::text(1396), [](const xbase::Navigator& row) {
         // A failed field read becomes an empty value, so the lookup gets an empty string instead
         // of an error.
         return xbase::Value(LOOKUPDOCUMENTOTITOLO(row.fieldGet(u"GRUPPODOC").valueOr({}).toString()));
       })});
  BBROWSER1->SETSYMCAPTION({{QStringLiteral("GRUPPODOC"), texts::text(1093)}});
  BBROWSER1->setColumnWidth(1, 200);
  BBROWSER1->SETALLNOEDIT();
  data::DOCUMENTI& documents = groups_.documents();
  const auto field = [&documents](const char* name) {
    return ui::GridColumn::field(documents, QString::fromLatin1(name));
  };
  BBROWSER2->USE(&documents,
                 {field("CODICE"), field("DATADOC"), field("OGGETTO"),
                  ui::GridColumn::computed(QStringLiteral("SOGGETTO"), texts::text(1193),
                                           [](const xbase::Navigator& row) {
                                             return xbase::Value(LOOKUPSOGGETTI(
                                                 row.fieldGet(u"SOGGETTO").valueOr({}).toString()));
                                           }),
                  field("NSRIFERIM"), field("FILENAME"), field("FILENAME1"), field("WEBURL"),
                  field("SCADENZA"), field("ESEGUITA")});
  BBROWSER2->SETSYMCAPTION({{QStringLiteral("WEBURL"), QStringLiteral("Web URL:")}});
  // Widths go by position, counted from 0 in the list given to USE: 3 is the computed SOGGETTO, 5
  // to 7 are FILENAME, FILENAME1 and WEBURL. Reordering that list means changing these numbers
  // too.
  BBROWSER2->setColumnWidth(3, 200);
  for (int column : {5, 6, 7}) BBROWSER2->setColumnWidth(column, 150);
  for (const char* fixed : {"DATADOC", "SCADENZA", "ESEGUITA"})
    BBROWSER2->SETNOTSELECTABLECOLUMN(BBROWSER2->GETCOLUMN(QString::fromLatin1(fixed)));
  BBROWSER2->SETALLNOEDIT();

  connect(SPOSTASINISTRA_, &QPushButton::clicked, this, &DWSCELTADOCUMENTI::SPOSTASINISTRA);
  connect(SPOSTADESTRA_, &QPushButton::clicked, this, &DWSCELTADOCUMENTI::SPOSTADESTRA);
  connect(AGGIUNGIGRUPPO_, &QPushButton::clicked, this, &DWSCELTADOCUMENTI::AGGIUNGIGRUPPO);
  connect(MODIFICADOCUMENTO_, &QPushButton::clicked, this, &DWSCELTADOCUMENTI::MODIFICADOCUMENTO);
  connect(ENDWINDOW_, &QPushButton::clicked, this, &DWSCELTADOCUMENTI::ENDWINDOW);
  // A double click on a document does the same as the SPOSTASINISTRA_ button.
  connect(BBROWSER2, &QAbstractItemView::doubleClicked, this, &DWSCELTADOCUMENTI::SPOSTASINISTRA);
}

// Members are destroyed before the base class deletes child widgets, so without these deletes the
// grids would still exist after groups_ had gone. A widget deleted here leaves its parent's child
// list and is not deleted twice.
DWSCELTADOCUMENTI::~DWSCELTADOCUMENTI() {
  // The grids go before the tables they show.
  delete BBROWSER1;
  delete BBROWSER2;
  delete BBROWSER3;
}

// BBROWSER2 is left out, so the user's place in the document list is not touched by a change to
// the groups.
void DWSCELTADOCUMENTI::refreshGrids() {
  for (MYBBROWSER* grid : {BBROWSER3, BBROWSER1}) {
    if (grid->gridModel()) grid->gridModel()->notify(xbase::Notification::FileChange);
    grid->showServerRecord();
  }
}

void DWSCELTADOCUMENTI::AGGIUNGIGRUPPO() {
  archive::tell(groups_.AGGIUNGIGRUPPO().notice);
  refreshGrids();
}

void DWSCELTADOCUMENTI::SPOSTASINISTRA() {
  archive::tell(groups_.SPOSTASINISTRA().notice);
  refreshGrids();
}

void DWSCELTADOCUMENTI::SPOSTADESTRA() {
  archive::tell(groups_.SPOSTADESTRA().notice);
  refreshGrids();
}

// The checks run from existence to permission to lock, so an early exit leaves no lock behind, and
// the local table goes with it.
void DWSCELTADOCUMENTI::MODIFICADOCUMENTO() {
  if (groups_.members().eof()) return;
  const QString code = groups_.members().FIELDGET(u"GRUPPODOC").toString();
  // A separate instance lets the seek move its record without moving the one shown in the document
  // grid.
  auto document = data::TableClass::make<data::DOCUMENTI>();
  // A seek that fails with an error counts as not found.
  if (!document->USED() || !document->seek(xbase::Value(code)).valueOr(false)) {
    MESSAGGIO(texts::text(1331));
    return;
  }
  if (!LOOKUPAUTORIZZA(programState().CCURRENTUSER(), code)) {
    MESSAGGIO(texts::text(1252));
    return;
  }
  if (!lockForChange(*document)) return;
  // The form owns the instance from here and closes it when it closes.
  data::DOCUMENTI* table = document.get();
  (new ARCHEDITWINDOW(OWNER(), table, QStringLiteral("MODIFICA"), nullptr, std::move(document)))->show();
}
