#pragma once

// INDICICDX_DIALOG: the modeless progress dialog of the index rebuild, and
// the main window's side of the archive maintenance (MaintenanceProgress):
// the dialog, the Abort/Retry/Ignore box and the closing tone. INDICI_DIALOG
// is its twin for SHELLWINDOW:CREAINDICI: the same controls, its own caption
// and geometry.

#include "data/maintenance.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;

// Where the dialog and its controls stand, in dialog units.
struct IndexDialogLayout {
  QString caption;
  QRect dialog, progressBar, text101, text102, text103, text104;
};

class INDICICDX_DIALOG : public QDialog {
  Q_OBJECT
 public:
  explicit INDICICDX_DIALOG(QWidget* owner);

  QProgressBar* ODCPROGRESSBAR1() const { return progressBar_; }
  QLabel* ODCTITOLO1() const { return title1_; }
  QLabel* ODCTITOLO2() const { return title2_; }
  QLabel* ODCTITOLO3() const { return title3_; }
  QLabel* ODCCFILE() const { return file_; }

  // Text 101, empty while the work goes on, tells `text` over as many
  // lines as the room above text 102 holds.
  void tell(const QString& text);

 protected:
  INDICICDX_DIALOG(QWidget* owner, const IndexDialogLayout& layout);

 private:
  QLabel* addText(int id, const QRect& dialogUnits, const QString& text);
  QRect toPixels(const QRect& dialogUnits) const;

  QProgressBar* progressBar_;
  QLabel* title2_;
  QLabel* title3_;
  QLabel* title1_;
  QLabel* file_;
};

class INDICI_DIALOG : public INDICICDX_DIALOG {
  Q_OBJECT
 public:
  explicit INDICI_DIALOG(QWidget* owner);
};

// Its calls may come from the thread a rebuild runs on: each is made on the
// GUI thread (shell/work_thread.h), the progress without waiting for it, the
// box waiting for the reply.
class MaintenanceProgress : public data::MaintenanceFeedback {
 public:
  // twin: the progress shows in INDICI_DIALOG instead of INDICICDX_DIALOG.
  explicit MaintenanceProgress(QWidget* owner, bool twin = false) : owner_(owner), twin_(twin) {}
  ~MaintenanceProgress() override;

  void progressOpen(int entries) override;
  void progressLabel(const QString& label) override;
  void progressStep() override;
  void progressRecords(const QString& label, qint64 done, qint64 total) override;
  void progressClose() override;
  void progressRunOpen(const std::vector<qint64>& stepWeights) override;
  void progressRunClose() override;
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override;
  void beep() override;

  // What the user asked while the work ran, which it drops (shell::runOffGuiThread):
  // this box and the next ones say that the work cannot be interrupted, and
  // that the program or the window closes at its end when its close was asked.
  void tellUninterruptible(QWidget* closedAfter);
  // Runs `work` on a thread of its own (shell::runOffGuiThread), what the
  // user asks meanwhile told in this box as above.
  void runWork(const std::function<void()>& work);

  INDICICDX_DIALOG* dialog() const { return dialog_.get(); }

 private:
  void openDialog(int entries);

  QWidget* owner_;
  bool twin_;
  std::unique_ptr<INDICICDX_DIALOG> dialog_;
  // A run's steps, by where each ends on its bar; empty outside a run.
  std::vector<int> runStepEnds_;
  std::size_t runStep_ = 0;  // the step in work
  bool runBeep_ = false;     // a list of the run ended whole: it beeps as it closes
  int passStart_ = 0;        // the bar's value as the pass over the records began
  qint64 passDone_ = 0;      // the records the pass told last
  bool ownBox_ = false;      // the box was opened for records told outside a list's
  QString told_;             // what the boxes say of what the user asked
  bool closeTold_ = false;
};
