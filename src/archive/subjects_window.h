#pragma once

// DWSOGGETTI: the subjects register (clients and suppliers). A list page
// (TAB1SOGGETTI: a searchable grid over the window's own DBSOGGETTI, in the
// order and scope of the type buttons) and an edit page (TAB2SOGGETTI: one
// record copied into an array table, written back only by Save under a
// retrying lock). Opened from the menu as a plain register, or as a picker:
// the caller puts itself into OSUPER, calls ABILITASCELTA1, shows the window
// and disables itself; a choice (Enter or double click in the list) hands
// the code to the caller through SubjectPickerCaller and closes the window,
// and any close enables the caller again.
//
// The viewer and the PDF import subclass DWSOGGETTI: the methods they
// replace are virtual.

#include "data/myfieldspec.h"
#include "data/record_since_read.h"
#include "data/tableclass.h"
#include "platform/report/report.h"
#include "services/save_over_read.h"
#include "ui/framework/page_window.h"
#include "ui/framework/tab_control_plus.h"

#include "platform/xbase/array_server.h"

#include <QPointer>

#include <memory>
#include <optional>

class MYSEEKBBROWSER;
class PICTURESLE;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class DWSOGGETTI;

namespace archive {

// What a window that opens the subjects picker offers it. The document
// form and the explorer's search pane offer their subject-code edit and
// REFRESHTEXT; the user-group window takes the code in SCELTACLIENTE.
class SubjectPickerCaller {
 public:
  virtual ~SubjectPickerCaller() = default;
  // The caller's subject-code edit, null when it has none.
  virtual QWidget* MSOGGETTO() { return nullptr; }
  // Same signature as the record windows' refresh hook, so one method serves both.
  virtual void REFRESHTEXT(QWidget* control = nullptr) {}
  virtual void SCELTACLIENTE(const QString& code) {}
  // The picker is closing. A caller that disabled more than itself while
  // the picker was open gives it back here; enabling the caller alone is
  // the picker's own last step.
  virtual void ENABLE() {}
};

// The menu command "Soggetti": the register in the owner's MDI area. A
// register that cannot be opened is reported and no window opens.
DWSOGGETTI* openSubjectsRegister(QWidget* owner);
// The register as the picker of a window of its own (the document form):
// a window of its own too, owned by the caller's window so that it stands
// above it whole, its top-left corner at `at` (global) as far as the
// screen's available area allows. Null, after the box, when it cannot be
// opened.
DWSOGGETTI* openSubjectPickerOver(QWidget* caller, const QPoint& at);

}  // namespace archive

class TAB1SOGGETTI : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  explicit TAB1SOGGETTI(DWSOGGETTI* owner);
  void POSTINIT();

  // Enter in the list and a double click on a row: the owner's choice.
  bool ITEMSELECTED() override;
  void CELLDOUBLECLICK();

  MYSEEKBBROWSER* ODCBBROWSER1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DWSOGGETTI* owner_;
};

class TAB2SOGGETTI : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  explicit TAB2SOGGETTI(DWSOGGETTI* owner);
  void POSTINIT();

  // Enters the page in a mode ("NEW" or "EDIT"): code check, "NUOVO", the
  // code edit's state, the copy loaded, the focus on the first field.
  void setSUSERACTION(const QString& action);
  // Marks the current tab (and locks the others) only when the state changes.
  bool setDIRTY(bool value) override;
  // A subject type is ticked and every field is valid.
  bool ISRECORDVALID();
  bool MYCOMMIT();
  bool CANCELDATATAB();
  // The controls' values into the array table (an edit still being typed in).
  void writeControls();
  TABCONTROLPLUS* ODCTABCONTROL() const;

  PICTURESLE* SUBCODIC;
  PICTURESLE* DESCRIZ_SU;
  PICTURESLE* INDIRIZZO;
  PICTURESLE* CITTA;
  PICTURESLE* P_IVA;
  PICTURESLE* C_FISC;
  PICTURESLE* TELEFONO;
  PICTURESLE* CELLULARE;
  PICTURESLE* FAX;
  PICTURESLE* EMAIL;
  QCheckBox* CLIENTE;
  QCheckBox* FORNITORE;
  QLabel* NUOVO;

 private:
  DWSOGGETTI* owner_;
  std::shared_ptr<data::MYFIELDSPEC> codeSpec_;
};

class DWSOGGETTI : public V4_DATAWINDOW, public ui::TabControlOwner {
  Q_OBJECT
 public:
  explicit DWSOGGETTI(QWidget* owner);
  ~DWSOGGETTI() override;

  // The register could be opened (else the window must not be shown).
  bool USED() const { return ODBSOGGETTI && ODBSOGGETTI->USED(); }

  TABCONTROLPLUS* ODCV4TABCONTROL() const override { return ODCTABCONTROL1; }
  void CLOSE() override;

  virtual void TAB1SELECTED();
  virtual void TAB2SELECTED();
  void ENABLESAVECANCEL() override;
  void DISABLESAVECANCEL() override;
  virtual void CREA();
  virtual void SALVA();
  virtual void ABBANDONA();
  void ENDWINDOW();
  virtual void READRECORD(const QString& action);
  virtual bool WRITERECORD(const QString& action);
  // The type buttons' order and scope: "C" clients, "F" suppliers, else all.
  void REFRESHTEXT(QWidget* control = nullptr) override;
  virtual void ABILITASCELTA1();
  bool ABILITASCELTA() const { return abilitaScelta_; }
  void SCELTA() override;
  virtual void STAMPA();
  // False in a register without the client and supplier boxes: a subject
  // is then saved without a type.
  virtual bool asksSubjectType() const { return true; }

  // The value of the type group: "C", "F" or "T".
  QString TIPOSOGGETTO() const;
  void setTIPOSOGGETTO(const QString& value);
  // The rows of soggetti.RPT over the register as it is listed; nothing
  // without a valid report file.
  std::optional<report::ReportRows> subjectsReport();

  std::unique_ptr<data::DBSOGGETTI> ODBSOGGETTI;
  std::unique_ptr<xbase::ArrayServer> OARRAYDBSOGGETTI;

  TABCONTROLPLUS* ODCTABCONTROL1;
  QPointer<TAB1SOGGETTI> OTPTAB1SOGGETTI;
  QPointer<TAB2SOGGETTI> OTPTAB2SOGGETTI;
  QPushButton* OCCCREA;
  QPushButton* OCCSALVA;
  QPushButton* OCCABBANDONA;
  QPushButton* OCCENDWINDOW;
  QLabel* ODCTESTO;
  QGroupBox* ODCTIPOSOGGETTO;
  QRadioButton* OCCCLIENTE;
  QRadioButton* OCCFORNITORE;
  QRadioButton* OCCTUTTI;
  QPushButton* OCCSTAMPA;

 protected:
  // The tab a user's click selected.
  virtual void TABSELECT();
  void selectTab(const QString& symbol);

 private:
  void PREINIT();
  void POSTINIT();
  xbase::Status copyRecord(xbase::Navigator& from, xbase::Navigator& to);
  bool writeOnce(const QString& action);
  // After a save that found the subject deleted elsewhere or chose to read
  // it again: the list in front, or the edit page showing the stored subject.
  void afterSaveOverRead();

  std::unique_ptr<ui::NavigatorWindowServer> copyServer_;
  // The subject as the edit page read it, and what the last save found of it.
  data::RecordAsRead read_;
  std::optional<SaveOverRead> overRead_;
  bool abilitaScelta_ = false;
  bool selectingTab_ = false;
};

class DWSOGGETTIGRUPPI : public DWSOGGETTI {
  Q_OBJECT
 public:
  using DWSOGGETTI::DWSOGGETTI;
  // Hands the chosen code to the caller's SCELTACLIENTE; its MSOGGETTO stays.
  void SCELTA() override;
};
