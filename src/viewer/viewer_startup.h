#pragma once

// The start of OrlixDocViewer, the read-only browser of an archive disc.
// The program finds the plain copy of the archive beside itself (the disc's
// "OrlixData" with "IMM", "FILE" and "FILE1"), in any letter case: a disc
// without long-name extensions shows them in upper case. Nothing is made or
// written on the disc: no settings file, no folder; every table is opened
// read-only through read-only descriptors.

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLockFile;

namespace viewer {

class MAINWINDOW;

// The viewer's fixed texts (Italian defaults of their language texts).
inline constexpr char kVersion[] = "Versione 1.5";                                  // 1083
inline constexpr char kTitle[] = "Archiviazione Ottica Documenti";                  // 1020
inline constexpr char kSubtitle[] = "Software archiviazione ottica crittografata";  // 1107
inline constexpr char kProductName[] = "OrlixDoc";
inline constexpr char kRightsNotice[] = "Copia d'archivio in sola lettura";

// The child folder `name` of `parent` in whatever letter case it exists,
// ending with "/"; the name as given when there is none.
QString discFolder(const QString& parent, const QString& name);

// The folder of the attached files as they were entered ("OrlixData/FILE1/").
QString enteredFilesFolder();

// Steps of the start-up that need no window: the disc's folders, the
// language file, the fixed texts, the runtime conventions (of ORLIX.INI
// only "DateFormat" matters: "AMERICAN" month first, else day first) and
// the engine's read-only mode. `programFolder` is the executable's.
void prepareViewer(const QString& programFolder);

// The caption of the main window: title, " ( Rel. ", version, " )".
QString viewerCaption();

// SPLASHSCREEN: product, version, rights notice and subtitle, without a
// caption bar, above the other windows; it closes itself 3 seconds after
// SHOW, which holds the start-up for `holdMs` while it is first painted.
class SPLASHSCREEN : public QDialog {
  Q_OBJECT
 public:
  explicit SPLASHSCREEN(QWidget* owner = nullptr);
  void POSTINIT();
  void SHOW(int holdMs = 1000);
  void TIMER() { close(); }

  static constexpr int kShownMs = 3000;

  QLabel* productLabel() const { return product_; }

 private:
  QLabel* product_;
  QLabel* version_;
  QLabel* notice_;
  QLabel* subtitle_;
};

// What APP:START leaves running: the single-instance guard, the splash and
// the main window; no window when another viewer with the same caption runs.
struct ViewerRun {
  std::unique_ptr<QLockFile> instance;
  std::unique_ptr<SPLASHSCREEN> splash;
  std::unique_ptr<MAINWINDOW> window;
  ViewerRun();
  ViewerRun(ViewerRun&&) noexcept;
  ~ViewerRun();
};

// APP:START up to the event loop; `splashHoldMs` is the splash's hold.
ViewerRun startViewer(const QString& programFolder, int splashHoldMs = 1000);
// APP:START with the event loop; the process's exit code.
int APPSTART(const QString& programFolder);

}  // namespace viewer
