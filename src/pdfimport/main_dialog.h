#pragma once
// MAINDIALOG: OrlixDocPDF's one window. The user fills in the card of the
// document the file will become and files it, or views, copies, mails the
// file or puts its text into the note. The dialog stands in for the main
// window of the other programs: it owns the boxes, answers the framework's
// questions (no status bar, an empty modal list) and is the subjects
// picker's caller.
#include "archive/subjects_window.h"
#include "archive_core/document_store.h"
#include "data/category_lists.h"
#include "pdfimport/import_run.h"
#include "ui/framework/main_window_services.h"

#include <QDialog>

#include <memory>
#include <optional>

class PICTURESLE;
class SLE_CAL;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QtMessageSink;

namespace pdfimport {

class MAINDIALOG : public QDialog, public ui::MainWindowServices, public archive::SubjectPickerCaller {
  Q_OBJECT
 public:
  // `arguments`: the command line after the program's name.
  MAINDIALOG(const QStringList& arguments, const ImportFolders& folders, QWidget* owner = nullptr);
  ~MAINDIALOG() override;

  void POSTINIT();
  void AGGIUNGIDOCUMENTO();
  void CONVERT2TEXT();
  void EMAIL1();
  void SAVEPDF();
  void VIEWATT();
  void RUNEXECUTABLEPDF(const QString& file);
  void SETDOCUMENTICON();
  void SCELTANOMI() {}
  void RICERCASOGGETTO();
  QStringList FILLSECURITY() const;
  // The category cascade after a choice in one of the three lists.
  void LISTBOXSELECT(QComboBox* list);

  // archive::SubjectPickerCaller
  QWidget* MSOGGETTO() override;
  void REFRESHTEXT(QWidget* control = nullptr) override;

  // ui::MainWindowServices: no status bar, boxes owned by the dialog.
  bool hasStatusBar() const override { return false; }
  void STATUSMESSAGE(const QString&, int) override {}
  quint64 statusMessageCount() const override { return 0; }
  bool MAKEMODAL(QWidget* window, bool modal) override { return modalList_.MAKEMODAL(window, modal); }
  bool AMIMODAL(const QWidget* window) const override { return modalList_.AMIMODAL(window); }
  int warningBox(const QString& text, const QString& caption) override;

  const SourceFile& source() const { return source_; }
  bool filed() const { return filed_; }
  bool failedTry() const { return failedTry_; }

  // The card as the controls hold it.
  archive::DocumentValues card() const;

  // Controls, named as the card's fields.
  QPlainTextEdit* MOGGETTO_;
  QPushButton* SCELTANOMI_;
  PICTURESLE* MWEBURL;
  QPushButton* CONVERT2TEXT_;
  QPlainTextEdit* MMYNOTA;
  QComboBox* YTIPODOC;
  QComboBox* YTIPODOC1;
  QComboBox* YTIPODOC2;
  QComboBox* MSECURITY;
  QPushButton* EMAIL1_;
  QPushButton* VIEWATT_;
  QPushButton* SAVEPDF_;
  QPushButton* AGGIUNGIDOCUMENTO_;
  QPushButton* ENDDIALOG_;
  PICTURESLE* MNUMERODOC;
  SLE_CAL* MDATADOC;
  PICTURESLE* MSOGGETTO_;
  QPushButton* RICERCASOGGETTO_;
  PICTURESLE* MNSRIFERIM;
  SLE_CAL* MSCADENZA;
  QLabel* DESCRIZIONE;
  QLabel* THEFIXEDTEXT1;
  QLabel* THEFIXEDTEXT4;

  // How Save As asks for a name; tests put their own here.
  std::function<QString(QWidget* owner, const QString& start, const QString& filter)> askSaveName;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  QRect at(int x, int y, int width, int height) const;
  static QString categoryValue(const QComboBox* list);
  static void fillList(QComboBox* list, const data::ListChoices& choices);

  ImportFolders folders_;
  QStringList arguments_;
  SourceFile source_;
  std::unique_ptr<QtMessageSink> sink_;
  ui::ModalWindowList modalList_;
  QString subjectAtFocus_;
  bool filed_ = false;
  bool failedTry_ = false;
  // Whether the file exists and is not a readable PDF or picture; looked at once.
  std::optional<bool> unreadable_;
  bool unreadableSource();
  // "File non trovato" (with the file's path, when one was given) and false
  // when the file is not there for a command to act on.
  bool sourceAtHand();
  QString notFound() const;
  bool finished_ = false;
};

}  // namespace pdfimport
