/*
 * Builds the import dialog and runs the import from it. The constructor makes and wires the
 * controls, then calls POSTINIT, which registers the dialog for messages, fills the lists and
 * looks up the file into source_. The commands work on that one path, most of them checking first
 * that the file is still there. AGGIUNGIDOCUMENTO gathers the card, hands it to the filing and
 * records the outcome in filed_ and failedTry_. Both ways of closing end in done(), which passes
 * those flags to finishImport, where the fate of the file is settled.
 */
#include "pdfimport/main_dialog.h"

#include "archive/document_fields.h"
#include "archive/tell.h"
#include "archive_core/document_filing.h"
#include "archive_core/document_store.h"
#include "data/fielddesc.h"
#include "data/tableclass.h"
#include "pages/page_store.h"
#include "pdfimport/pdf_text.h"
#include "pdfimport/reduced_subjects.h"
#include "platform/texts/texts.h"
#include "platform/watch/whole_file.h"
#include "platform/xbase/date_text.h"
#include "shell/qt_message_sink.h"
#include "services/mapi_mail.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/choice_lists.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/edit_window_document.h"
#include "ui/framework/file_dialogs.h"
#include "ui/framework/text_fit.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>

namespace pdfimport {

namespace {

// Both limits count QString's UTF-16 units, so a character outside the basic plane takes two of
// them.
constexpr int kTitleLimit = 200;
constexpr int kNoteLimit = 1800;
// Three blanks, the same width categoryValue gives a code, so an unset level compares as a code of
// its own.
const QString kBlankLevel = QStringLiteral("   ");

// A multi-line edit that keeps to its field's width.
QPlainTextEdit* limitedText(QWidget* owner, int limit) {
  auto* edit = new QPlainTextEdit(owner);
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
    const QString text = edit->toPlainText();
    if (text.size() <= limit) return;
    // setPlainText emits textChanged again; blocking the signals keeps this handler from running
    // inside itself. With a limit of 200, a paste that makes 250 leaves the first 200.
    QSignalBlocker block(edit);
    edit->setPlainText(text.left(limit));
    // setPlainText puts the cursor at the start, where further typing would land in front of the
    // text.
    edit->moveCursor(QTextCursor::End);
  });
  return edit;
}

// The field name is completed with the table's prefix: "WEBURL" looks up "DOCUMENTI_WEBURL".
std::shared_ptr<data::FieldSpec> documentSpec(const char* field) {
  return std::shared_ptr<data::FieldSpec>(
      data::makeFieldSpec(QStringLiteral("DOCUMENTI_") + QLatin1String(field)));
}

// A category level: sorted by its text, and the user may type an entry's
// text instead of choosing it; typing never adds an entry.
QComboBox* categoryList(QWidget* owner) {
  auto* list = new QComboBox(owner);
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);
  return list;
}

}  // namespace

MAINDIALOG::MAINDIALOG(const QStringList& arguments, const ImportFolders& folders, QWidget* owner)
    : QDialog(owner), folders_(folders), arguments_(arguments) {
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("OrlixDocPopUp"));
  // The program's icon, also for the windows it opens (the subjects register).
  QApplication::setWindowIcon(AAICONAPDF());
  setWindowIcon(AAICONAPDF());
  // Sizes and places are in dialog units and follow the dialog's font through at(), so a font set
  // after this point would not move what is already placed.
  setFixedSize(at(0, 0, 498, 248).size());

  MOGGETTO_ = limitedText(this, kTitleLimit);
  MOGGETTO_->setGeometry(at(60, 52, 200, 27));
  SCELTANOMI_ = ui::button(this, QStringLiteral("..."), at(40, 67, 20, 13));
  MWEBURL = ui::pictureEdit(this, at(80, 152, 293, 12), documentSpec("WEBURL"));
  CONVERT2TEXT_ = ui::button(this, texts::text(1398), at(19, 180, 33, 30));
  MMYNOTA = limitedText(this, kNoteLimit);
  MMYNOTA->setGeometry(at(53, 180, 320, 35));
  YTIPODOC = categoryList(this);
  YTIPODOC->setGeometry(at(386, 24, 107, 12));
  YTIPODOC1 = categoryList(this);
  YTIPODOC1->setGeometry(at(386, 43, 107, 12));
  YTIPODOC2 = categoryList(this);
  YTIPODOC2->setGeometry(at(386, 61, 107, 12));
  MSECURITY = new QComboBox(this);
  MSECURITY->setGeometry(at(453, 92, 40, 12));
  EMAIL1_ = ui::button(this, QStringLiteral("Email\nDoc"), {}, texts::text(1141), at(0, 221, 26, 25));
  VIEWATT_ = ui::button(this, QString(), at(26, 221, 27, 25));
  SAVEPDF_ = ui::button(this, texts::text(1337), {}, texts::text(1208), at(126, 221, 80, 25));
  AGGIUNGIDOCUMENTO_ = ui::button(this, QString(), OKAY(), texts::text(1210), at(386, 221, 54, 25));
  ENDDIALOG_ = ui::button(this, QString(), QIcon(USCITA()), texts::text(1178), at(441, 221, 53, 25));
  auto* group = new QGroupBox(texts::text(1177), this);
  group->setGeometry(at(2, 40, 376, 132));
  // The group box is made after the fields it frames and would lie over them, taking their clicks;
  // lowering it puts it beneath.
  group->lower();
  group->setStyleSheet(QStringLiteral("QGroupBox { color: darkblue; }"));
  THEFIXEDTEXT1 = new QLabel(this);
  THEFIXEDTEXT1->setGeometry(at(32, 5, 341, 20));
  THEFIXEDTEXT1->setAlignment(Qt::AlignCenter);
  THEFIXEDTEXT1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  THEFIXEDTEXT1->setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
  THEFIXEDTEXT1->setAutoFillBackground(true);
  THEFIXEDTEXT1->setStyleSheet(QStringLiteral("background-color: rgb(174, 174, 255);"));
  THEFIXEDTEXT4 = new QLabel(this);
  THEFIXEDTEXT4->setGeometry(at(33, 26, 313, 14));
  THEFIXEDTEXT4->setAlignment(Qt::AlignCenter);
  THEFIXEDTEXT4->setFont(QFont(QStringLiteral("Times New Roman"), 10, QFont::Bold));
  const auto label = [this](const QString& text, QRect where, Qt::Alignment align = Qt::AlignRight) {
    auto* fixed = ui::label(this, text, where);
    fixed->setAlignment(align | Qt::AlignVCenter);
    fixed->setWordWrap(true);
    return fixed;
  };
  label(texts::text(1360), at(5, 52, 53, 12));
  label(texts::text(1176), at(53, 221, 49, 23), Qt::AlignLeft);
  auto* icon = new QLabel(this);
  icon->setGeometry(at(3, 6, 27, 19));
  icon->setPixmap(AAICONAPDF().pixmap(icon->size().boundedTo(QSize(32, 32))));
  label(texts::text(1221), at(386, 12, 94, 10), Qt::AlignLeft);
  label(texts::text(1223), at(384, 93, 67, 12));
  MNUMERODOC = ui::pictureEdit(this, at(81, 88, 60, 12), documentSpec("NUMERODOC"));
  MDATADOC = new SLE_CAL(this, at(81, 106, 60, 13));
  MSOGGETTO_ = ui::pictureEdit(this, at(81, 124, 40, 13), documentSpec("SOGGETTO"));
  RICERCASOGGETTO_ = ui::button(this, QStringLiteral("..."), {}, texts::text(1206), at(121, 124, 20, 13));
  MNSRIFERIM = ui::pictureEdit(this, at(266, 67, 107, 13), documentSpec("NSRIFERIM"));
  MSCADENZA = new SLE_CAL(this, at(266, 89, 55, 12));
  label(texts::text(1041), at(25, 107, 53, 13));
  label(texts::text(1377), at(218, 89, 47, 12));
  label(texts::text(1193), at(38, 124, 40, 11));
  DESCRIZIONE = new QLabel(this);
  DESCRIZIONE->setGeometry(at(142, 124, 231, 13));
  DESCRIZIONE->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label(texts::text(1225), at(5, 89, 73, 11));
  label(texts::text(1219), at(266, 56, 54, 10), Qt::AlignLeft);
  label(texts::text(1373), at(11, 153, 66, 12));
  label(texts::text(1397), at(80, 142, 202, 8), Qt::AlignLeft)
      ->setStyleSheet(QStringLiteral("color: darkred;"));

  // The tab order is the order of the controls above.
  QWidget* previous = nullptr;
  for (QWidget* next : std::initializer_list<QWidget*>{
           MOGGETTO_,  SCELTANOMI_, MWEBURL,    CONVERT2TEXT_,    MMYNOTA,    YTIPODOC,           YTIPODOC1,
           YTIPODOC2,  MSECURITY,   EMAIL1_,    VIEWATT_,         SAVEPDF_,   AGGIUNGIDOCUMENTO_, ENDDIALOG_,
           MNUMERODOC, MDATADOC,    MSOGGETTO_, RICERCASOGGETTO_, MNSRIFERIM, MSCADENZA}) {
    if (previous) setTabOrder(previous, next);
    previous = next;
  }

  connect(SCELTANOMI_, &QPushButton::clicked, this, [this] { SCELTANOMI(); });
  connect(CONVERT2TEXT_, &QPushButton::clicked, this, [this] { CONVERT2TEXT(); });
  connect(EMAIL1_, &QPushButton::clicked, this, [this] { EMAIL1(); });
  connect(VIEWATT_, &QPushButton::clicked, this, [this] { VIEWATT(); });
  connect(SAVEPDF_, &QPushButton::clicked, this, [this] { SAVEPDF(); });
  connect(AGGIUNGIDOCUMENTO_, &QPushButton::clicked, this, [this] { AGGIUNGIDOCUMENTO(); });
  // reject() reaches done(), so leaving without filing also runs the end of the import.
  connect(ENDDIALOG_, &QPushButton::clicked, this, [this] { reject(); });
  connect(RICERCASOGGETTO_, &QPushButton::clicked, this, [this] { RICERCASOGGETTO(); });
  // activated comes only from a choice by the user, not from a change made by code, so the
  // refilling in LISTBOXSELECT does not call it again.
  for (QComboBox* list : {YTIPODOC, YTIPODOC1, YTIPODOC2, MSECURITY}) {
    connect(list, &QComboBox::activated, this, [this, list] { LISTBOXSELECT(list); });
  }
  MSOGGETTO_->installEventFilter(this);
  // Push buttons in a QDialog are auto-default, and Enter in a one-line field would click one of
  // them.
  for (QPushButton* push : {SCELTANOMI_, CONVERT2TEXT_, EMAIL1_, VIEWATT_, SAVEPDF_, AGGIUNGIDOCUMENTO_,
                            ENDDIALOG_, RICERCASOGGETTO_})
    push->setAutoDefault(false);
  ui::fitTexts(this);

  askSaveName = [](QWidget* parent, const QString& start, const QString& filter) {
    return ui::askSaveFileName(parent, QString(), start, filter);
  };
  // Has to come last: it fills the controls made above and sets the state of the view button.
  POSTINIT();
}

// The services and the sink are registered program-wide by plain pointer. Each is withdrawn only
// while it is still this dialog's, so a later registration by someone else survives, and no
// pointer to a destroyed object stays behind.
MAINDIALOG::~MAINDIALOG() {
  if (ui::mainWindowServices() == this) ui::setMainWindowServices(nullptr);
  if (sink_ && messages::messageSink() == sink_.get()) messages::setMessageSink(nullptr);
}

QRect MAINDIALOG::at(int x, int y, int width, int height) const {
  return ui::dialogUnitsToPixels(font(), QRect(x, y, width, height));
}

// The blank level is chosen after each filling, so a refilled list starts without a category
// instead of on its first entry.
void MAINDIALOG::fillList(QComboBox* list, const data::ListChoices& choices) {
  ui::fillChoices(list, choices, ui::ChoiceOrder::ByText);
  ui::chooseValue(list, kBlankLevel);
}

// The fixed width lets LISTBOXSELECT join two codes into one key without a separator: "A" and "B"
// become "A  B  ".
QString MAINDIALOG::categoryValue(const QComboBox* list) {
  // A chosen entry stands for its code; typed text that names none is blank.
  return data::fixedWidth(ui::chosenValue(list).toString(), 3);
}

void MAINDIALOG::POSTINIT() {
  // Registered before the lists and the file are read, so a message raised on the way already has
  // the dialog as its owner.
  ui::setMainWindowServices(this);
  sink_ = std::make_unique<QtMessageSink>(this, std::function<void(const QString&)>());
  messages::setMessageSink(sink_.get());
  THEFIXEDTEXT1->setText(programState().CAPPTITLE().isEmpty() ? QStringLiteral("OrlixDoc")
                                                              : programState().CAPPTITLE());
  THEFIXEDTEXT4->setText(programState().CAPPDESCRIPTION().isEmpty() ? texts::text(1107)
                                                                    : programState().CAPPDESCRIPTION());
  fillList(YTIPODOC, data::FILLCOMBOTIPODOC());
  fillList(YTIPODOC1, data::FILLCOMBOTIPODOC1(true, QString()));
  fillList(YTIPODOC2, data::FILLCOMBOTIPODOC2(true, QString()));
  MSECURITY->addItems(FILLSECURITY());
  MSECURITY->setCurrentIndex(0);
  MDATADOC->setDate(xbase::today());
  MOGGETTO_->clear();
  ui::setVALUE(MWEBURL, QString());
  MMYNOTA->clear();
  ui::setVALUE(MNSRIFERIM, QString());
  // Must precede SETDOCUMENTICON, which decides from source_ whether the view button is shown.
  source_ = findSourceFile(arguments_, folders_.driverIni);
  ui::setVALUE(MSOGGETTO_, QString());
  // Matches the field just emptied, so passing through it without typing starts no lookup.
  subjectAtFocus_.clear();
  SETDOCUMENTICON();
  setWindowTitle(QStringLiteral("Archivio: ") + folders_.dataFolder);
}

QStringList MAINDIALOG::FILLSECURITY() const {
  return {QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4")};
}

// Each level narrows the next. A choice in the first list refills the second by its code and
// resets the third; a choice in the second refills the third by both codes joined. The third list
// and MSECURITY have nothing below them, so a choice there changes nothing.
void MAINDIALOG::LISTBOXSELECT(QComboBox* list) {
  if (list == YTIPODOC) {
    fillList(YTIPODOC1, data::FILLCOMBOTIPODOC1(false, categoryValue(YTIPODOC)));
    fillList(YTIPODOC2, data::FILLCOMBOTIPODOC2(true, QString()));
    // The third level depends on both codes above it, so it stays shut until the second has been
    // chosen again.
    YTIPODOC2->setEnabled(false);
  } else if (list == YTIPODOC1) {
    fillList(YTIPODOC2, data::FILLCOMBOTIPODOC2(false, categoryValue(YTIPODOC) + categoryValue(YTIPODOC1)));
    YTIPODOC2->setEnabled(true);
  }
}

QWidget* MAINDIALOG::MSOGGETTO() {
  return MSOGGETTO_;
}

// Looks up the code now in the subject field, whatever control is passed, through a table object
// opened for this one lookup and closed again. A table that did not open, a failed seek and an
// unknown code all end the same way, with an empty description.
void MAINDIALOG::REFRESHTEXT(QWidget*) {
  const QString code = ui::VALUE(MSOGGETTO_).toString();
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  const bool found =
      subjects->USED() && subjects->seek(xbase::Value(data::fixedWidth(code, 6))).valueOr(false);
  DESCRIZIONE->setText(found ? subjects->FIELDGET(u"DESCRIZ_SU").toString().trimmed() : QString());
  (void)subjects->close();
}

bool MAINDIALOG::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MSOGGETTO_) {
    if (event->type() == QEvent::FocusIn) subjectAtFocus_ = MSOGGETTO_->text();
    if (event->type() == QEvent::FocusOut && MSOGGETTO_->text() != subjectAtFocus_) {
      // UPDATE_ comes before REFRESHTEXT, which reads the field's value and not its typed text.
      // The remembered text is taken after both, so the next comparison starts from what the field
      // then shows.
      MSOGGETTO_->UPDATE_();
      REFRESHTEXT();
      subjectAtFocus_ = MSOGGETTO_->text();
    }
  }
  // The event is passed on, so the field still does its own focus handling.
  return QDialog::eventFilter(watched, event);
}

void MAINDIALOG::RICERCASOGGETTO() {
  auto* window = new DWSOGGETTI(nullptr);
  if (!window->USED()) {
    window->deleteLater();
    return;
  }
  // Closing must destroy the window and not just hide it: the destroyed signal below is what
  // enables the dialog again. With `this` as its context, that connection ends if the dialog goes
  // first.
  window->setAttribute(Qt::WA_DeleteOnClose);
  setEnabled(false);
  window->OSUPER = this;
  window->ABILITASCELTA1();
  connect(window, &QObject::destroyed, this, [this] { setEnabled(true); });
  // Owned by the dialog: above it, and not shut out by it while it runs modal.
  ui::setOwner(window, this);
  // A window of its own, placed by its code: centred over the dialog.
  QRect placed(QPoint(), window->size());
  // A dialog at (100, 100) of 800 by 400 and a picker of 600 by 300 put the picker at (200, 150).
  placed.moveCenter(geometry().center());
  window->move(placed.topLeft());
  window->show();
  window->activateWindow();
  window->setFocus();
}

// The edits are read by value, so text still being typed must be taken over with UPDATE_ first, as
// AGGIUNGIDOCUMENTO does.
archive::DocumentValues MAINDIALOG::card() const {
  return archive::readFields({.OGGETTO = MOGGETTO_,
                              .MYNOTA = MMYNOTA,
                              .NUMERODOC = MNUMERODOC,
                              .SOGGETTO = MSOGGETTO_,
                              .NSRIFERIM = MNSRIFERIM,
                              .WEBURL = MWEBURL,
                              .DATADOC = MDATADOC,
                              .SCADENZA = MSCADENZA,
                              .SECURITY = MSECURITY,
                              .TIPODOC = {YTIPODOC, YTIPODOC1, YTIPODOC2}},
                             {.edits = archive::FieldReading::Edit::Value,
                              .categories = archive::FieldReading::Category::Chosen,
                              .trimSecurity = true});
}

// A missing file does not count as unreadable, which leaves it to the filing to answer NoSource.
// The first answer is kept for the dialog's life, so the refusal to file and the decision in
// done() agree.
bool MAINDIALOG::unreadableSource() {
  if (!unreadable_) unreadable_ = sourceExists(source_.CPDFFILE) && !watch::isWhole(source_.CPDFFILE);
  return *unreadable_;
}

void MAINDIALOG::AGGIUNGIDOCUMENTO() {
  if (ui::refuseImpossibleDate(this)) return;
  for (PICTURESLE* edit : {MWEBURL, MNUMERODOC, MSOGGETTO_, MNSRIFERIM}) edit->UPDATE_();
  // Whichever road brought it, a file that is not what its name promises, a
  // readable PDF (or a picture the listener passed on), is never filed, and
  // stays where it is.
  if (unreadableSource()) {
    MESSAGGIO(texts::text(1024), QStringLiteral("Il file non è un PDF leggibile e non viene archiviato:\n") +
                                     source_.CPDFFILE);
    return;
  }
  const archive::FilingOutcome result = archive::fileNewDocument(
      card(), {source_.CPDFFILE, pageExtension(source_), folders_.imageFolder, source_.CUTENTE});
  // Told before the switch, which is why the cases for title and subject only move the focus.
  archive::tell(result.notices);
  using Outcome = archive::FilingOutcome::Outcome;
  switch (result.outcome) {
    case Outcome::Filed:
      // Set before accept(), because accept() runs done(), which reads it.
      filed_ = true;
      accept();
      return;
    case Outcome::NoSource:
      // Nothing to file (started without a file, or it went meanwhile): told,
      // and the dialog stays with what was typed.
      MESSAGGIO(texts::text(1024),
                QStringLiteral("Nessun file da archiviare") +
                    (source_.CPDFFILE.isEmpty() ? QString() : QStringLiteral(":\n") + notFound()));
      return;
    // Neither this nor an unknown subject sets failedTry_: closing the dialog afterwards counts as
    // leaving without a try, and finishImport may erase the file.
    case Outcome::NoTitle:
      MOGGETTO_->setFocus();
      return;
    case Outcome::UnknownSubject:
      MSOGGETTO_->setFocus();
      return;
    default:
      // The box was shown; the file stays for another try.
      failedTry_ = true;
      return;
  }
}

QString MAINDIALOG::notFound() const {
  return source_.CPDFFILE.isEmpty() ? texts::text(1139) : texts::text(1139) + u' ' + source_.CPDFFILE;
}

// Asked afresh by each command, since the file can vanish while the dialog is open.
bool MAINDIALOG::sourceAtHand() {
  if (sourceExists(source_.CPDFFILE)) return true;
  MESSAGGIO(texts::text(1024), notFound());
  return false;
}

void MAINDIALOG::SETDOCUMENTICON() {
  QIcon icon;
  if (sourceExists(source_.CPDFFILE)) icon = DOCUMENT(this, source_.CPDFFILE, {}).ICON();
  if (icon.isNull() || !sourceExists(source_.CPDFFILE)) {
    VIEWATT_->setIcon(NULL_ICO());
    VIEWATT_->hide();
    return;
  }
  VIEWATT_->setIcon(icon);
  // The icon takes three quarters of the button: 40 by 32 pixels give 30 by 24.
  VIEWATT_->setIconSize(VIEWATT_->size() * 3 / 4);
  VIEWATT_->show();
}

void MAINDIALOG::VIEWATT() {
  RUNEXECUTABLEPDF(source_.CPDFFILE);
}

void MAINDIALOG::RUNEXECUTABLEPDF(const QString& file) {
  if (!sourceExists(file)) return;
  DOCUMENT document(this, file, {});
  if (!document.OPEN()) ONSHELLEXECERROR(document.shellResult());
}

void MAINDIALOG::SAVEPDF() {
  if (!sourceAtHand()) return;
  const QString extension = pages::fileExtension(QFileInfo(source_.CPDFFILE).fileName());
  const QString target = askSaveName(this, QDir::homePath(), QStringLiteral("*") + extension);
  if (!target.isEmpty()) {
    // Written under a temporary name and renamed at the end, so a failed
    // copy never leaves half a file under the chosen name.
    QFile input(source_.CPDFFILE);
    QSaveFile output(target);
    // Unbuffered, so that a write the disc cuts short shows in its count.
    const bool copied = input.open(QIODevice::ReadOnly) &&
                        output.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                        output.write(input.readAll()) == input.size() && output.commit();
    // commit() is reached only when the count written equals the file's size. Otherwise the
    // QSaveFile is dropped uncommitted, and a file already under the chosen name stays as it was.
    if (!copied) {
      showMessageBox(messages::BoxKind::Warning, texts::text(1024),
                     QStringLiteral("Copia non riuscita: %1").arg(target));
    }
  }
  activateWindow();
}

// Like SAVEPDF, leaves filed_ and failedTry_ alone: a file only mailed or copied is still treated
// as not filed when the dialog closes.
void MAINDIALOG::EMAIL1() {
  if (!sourceAtHand()) return;
  (void)SENDMAILMAPI(kDocumentMailSubject, kDocumentMailText, {source_.CPDFFILE});
  activateWindow();
}

void MAINDIALOG::CONVERT2TEXT() {
  if (!sourceAtHand()) return;
  // Override cursors stack, so each path from here must reach the restore below; a return in
  // between would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
  const QStringList lines = pdfTextLines(source_.CPDFFILE);
  setEnabled(true);
  // No lines leave the note untouched. The note's own limit still applies: 1700 characters, a
  // blank and 300 more make 2001, of which 1800 stay.
  if (!lines.isEmpty()) MMYNOTA->setPlainText(noteWithExtractedText(MMYNOTA->toPlainText(), lines));
  QApplication::restoreOverrideCursor();
}

int MAINDIALOG::warningBox(const QString& text, const QString& caption) {
  // Through the program's message sink, which owns its boxes by the dialog.
  showMessageBox(messages::BoxKind::Warning, caption, text);
  return QMessageBox::Ok;
}

// Accepting and rejecting both pass here. finished_ is set before finishImport is called, so a
// second or nested call cannot end the import twice.
void MAINDIALOG::done(int result) {
  if (!finished_) {
    finished_ = true;
    // An unreadable file that was not filed is reported as a failed try, which keeps it from being
    // erased. After a failed try and then a successful one both flags are true, and filed_
    // decides.
    finishImport(source_, filed_, failedTry_ || (!filed_ && unreadableSource()), folders_.driverIni);
  }
  QDialog::done(result);
}

}  // namespace pdfimport
