/*
 * Drives the making of an archive disc: a folder is fixed or chosen, the documents are copied into
 * it, and the staging copy is burned or saved as an ISO file. SETMODE decides which steps can be
 * used, and each button's method moves the wizard on by calling it. COPYDOCUMENTS leaves the
 * copied root in imageRoot_, which CDBURN needs and a successful burn clears. Copy and burn both
 * run between setBusy(true) and setBusy(false), because events keep arriving meanwhile. The small
 * directory dialog hands its new folder back through CREATENEWDIR.
 */
#include "pages/newdataset.h"

#include "pages/disc_image.h"
#include "platform/texts/texts.h"
#include "services/shell_messages.h"
#include "services/utilities.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/file_dialogs.h"
#include "ui/images/pictures.h"
#include "ui/framework/held_deletes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

namespace {

// Paths here are joined by plain concatenation, so a folder needs its closing slash. An empty
// folder would turn into "/", the root, which is why callers turn empty ones away first.
QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QFont stepFont() {
  return QFont(QStringLiteral("Microsoft Sans Serif"), 16, QFont::Bold);
}

QLabel* tick(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(OKICON().pixmap(32, 32));
  return label;
}

QLabel* stepNumber(QWidget* parent, const char* name, const char* number) {
  auto* label = new QLabel(QString::fromLatin1(number), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(stepFont());
  return label;
}

}  // namespace

// --- NEWDATASETDIRECTORY ---------------------------------------------------

NEWDATASETDIRECTORY::NEWDATASETDIRECTORY(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("NewDataSetDirectory"));
  setWindowTitle(QStringLiteral("Create a new Directory"));
  setModal(true);
  selectBase_ = ui::button(this, QStringLiteral("Select Base Directory"), "SELECTBASE");
  auto* prompt = new QLabel(QStringLiteral("Directory to create:"), this);
  newDir_ = new QLineEdit(this);
  newDir_->setObjectName(QStringLiteral("NEWDIR"));
  baseDir_ = new QLabel(this);
  baseDir_->setObjectName(QStringLiteral("BASEDIR"));
  baseDir_->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8, QFont::Bold));
  ok_ = ui::button(this, QStringLiteral("Ok"), "OK");
  cancel_ = ui::button(this, QStringLiteral("Cancel"), "CANCEL");

  auto* layout = new QGridLayout(this);
  layout->addWidget(selectBase_, 0, 0);
  layout->addWidget(baseDir_, 0, 1, 1, 2);
  layout->addWidget(prompt, 1, 0);
  layout->addWidget(newDir_, 1, 1, 1, 2);
  layout->addWidget(ok_, 2, 1);
  layout->addWidget(cancel_, 2, 2);

  connect(selectBase_, &QPushButton::clicked, this, &NEWDATASETDIRECTORY::SELECTBASE);
  connect(newDir_, &QLineEdit::textChanged, this, &NEWDATASETDIRECTORY::EDITCHANGE);
  connect(ok_, &QPushButton::clicked, this, &NEWDATASETDIRECTORY::OK);
  connect(cancel_, &QPushButton::clicked, this, &NEWDATASETDIRECTORY::CANCEL);
  // Both the base and the name are empty at this point, so "Ok" starts disabled.
  EDITCHANGE();
}

QString NEWDATASETDIRECTORY::chooseFolder(const QString& title, const QString& start) {
  return ui::askFolder(this, title, start);
}

void NEWDATASETDIRECTORY::showFailure(const QString& text) {
  ui::execBox(QMessageBox::Information, QString::fromLatin1(kFailureCaption), text, QMessageBox::Ok, this);
}

// The folder dialog starts at the current base without its closing slash, "/data/" giving "/data";
// the root "/" is a single character and stays whole. Cancelling keeps the previous base.
void NEWDATASETDIRECTORY::SELECTBASE() {
  const QString start = baseDirectory_.isEmpty()    ? QCoreApplication::applicationDirPath()
                        : baseDirectory_.size() > 1 ? baseDirectory_.chopped(1)
                                                    : baseDirectory_;
  const QString folder = chooseFolder(QStringLiteral("Select a directory"), start);
  if (folder.isEmpty()) return;
  setBASEDIRECTORY(withSlash(folder));
  newDir_->setFocus();
}

// The folder must end in "/", since OK() appends the name to it directly.
void NEWDATASETDIRECTORY::setBASEDIRECTORY(const QString& folder) {
  baseDirectory_ = folder;
  baseDir_->setText(folder);
  // A name typed before the base was chosen counts as soon as there is one.
  EDITCHANGE();
}

// Tests the text untrimmed: a name of blanks enables "Ok", and OK() then just returns the focus to
// the field.
void NEWDATASETDIRECTORY::EDITCHANGE() {
  ok_->setEnabled(!baseDirectory_.isEmpty() && !newDir_->text().isEmpty());
}

// The dialog stays open after a failure, with the typed name kept for correction.
void NEWDATASETDIRECTORY::fail(const QString& text) {
  showFailure(text);
  newDir_->setFocus();
}

// Makes the folder and closes with result 1, the value CREATENEWDIR checks for. With base "/data/"
// and name " scan " it creates "/data/scan" and reports "/data/scan/".
void NEWDATASETDIRECTORY::OK() {
  const QString name = newDir_->text().trimmed();
  if (name.isEmpty()) {
    newDir_->setFocus();
    return;
  }
  const QString invalid = QStringLiteral("Invalid Name for new Directory");
  // One new folder under the base, never one elsewhere.
  if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
    fail(invalid);
    return;
  }
  const QString path = baseDirectory_ + name;
  // exists() follows links and is false for one whose target is gone, so the link itself is tested
  // too.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
    fail(QStringLiteral("A file or directory named ") + path + QStringLiteral(" already exists."));
    return;
  }
  // Creates one level only, so the base has to exist already. The process's umask reduces the
  // 0777.
  if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
    // Saved first, because the string work that follows may change errno.
    const int error = errno;
    fail(error == ENAMETOOLONG || error == EINVAL
             ? invalid
             : QStringLiteral("Check DOS Error ") + QString::number(error) + QLatin1Char('.'));
    return;
  }
  newDirectoryCreated_ = path + QLatin1Char('/');
  done(1);
}

// --- NEWDATASET --------------------------------------------------------------

NEWDATASET::NEWDATASET(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("_NewDataSet"));
  setWindowTitle(texts::text(1415));
  setModal(true);
  buildControls();
  POSTINIT();
}

// staged_ is set by a copy into the staging folder alone, so a folder picked for "Manuale" is not
// emptied here. The emptying comes before the release, while the hold still keeps others away.
NEWDATASET::~NEWDATASET() {
  // The wizard's job is over: nothing of the archive stays in the clear.
  if (staged_) {
    emptyDiscStaging();
    releaseDiscStaging();
  }
}

// The root is forgotten first, even if the emptying then fails: CDBURN returns at once on an empty
// imageRoot_, so a half-emptied folder cannot be burned.
void NEWDATASET::emptyStaging() {
  imageRoot_.clear();
  if (!emptyDiscStaging()) MESSAGGIO(texts::text(1411) + QStringLiteral("\n") + CDBURNPATH());
}

void NEWDATASET::buildControls() {
  label0_ = stepNumber(this, "LABEL0", "1");
  okIco0_ = tick(this, "OKICO0");
  tipoBurning_ = new QGroupBox(texts::text(1418), this);
  tipoBurning_->setObjectName(QStringLiteral("TIPOBURNING"));
  xpStandardWiz_ = new QRadioButton(QStringLiteral("XP Wizard"), tipoBurning_);
  xpStandardWiz_->setObjectName(QStringLiteral("XPSTANDARDWIZ"));
  xpStandardWiz_->setToolTip(texts::text(1420));
  manuale_ = new QRadioButton(texts::text(1412), tipoBurning_);
  manuale_->setObjectName(QStringLiteral("MANUALE"));
  manuale_->setToolTip(texts::text(1419));
  auto* radios = new QVBoxLayout(tipoBurning_);
  radios->addWidget(xpStandardWiz_);
  radios->addWidget(manuale_);

  label1_ = stepNumber(this, "LABEL1", "2");
  okIco1_ = tick(this, "OKICO1");
  createNewDir_ = ui::button(this, texts::text(1409), "CREATENEWDIR");
  fixedText5_ = new QLabel(texts::text(1416), this);
  fixedText5_->setObjectName(QStringLiteral("FIXEDTEXT5"));
  selectDir_ = ui::button(this, texts::text(1417), "SELECTDIR");
  dataPathLabel_ = new QLabel(this);
  dataPathLabel_->setObjectName(QStringLiteral("DATAPATHLABEL"));
  dataPathLabel_->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8, QFont::Bold));
  // Without this the label would guess the format, and a folder name that looks like markup would
  // be rendered instead of shown as it is.
  dataPathLabel_->setTextFormat(Qt::PlainText);
  auto* separator = new QGroupBox(this);
  separator->setObjectName(QStringLiteral("SEPARATOR3"));
  separator->setFixedHeight(4);

  label2_ = stepNumber(this, "LABEL2", "3");
  okIco2_ = tick(this, "OKICO2");
  copyDocuments_ = ui::button(this, texts::text(1408), "COPYDOCUMENTS");
  copyDocuments_->setToolTip(texts::text(1421));
  label3_ = stepNumber(this, "LABEL3", "4");
  okIco3_ = tick(this, "OKICO3");
  cdBurn_ = ui::button(this, texts::text(1413), "CDBURN");
  finishedButton_ = new QPushButton(this);
  finishedButton_->setObjectName(QStringLiteral("FINISHEDBUTTON"));
  const QPixmap exit = USCITA();
  finishedButton_->setIcon(QIcon(exit));
  finishedButton_->setIconSize(exit.size());

  auto* grid = new QGridLayout(this);
  grid->addWidget(label0_, 0, 0);
  grid->addWidget(okIco0_, 0, 1);
  grid->addWidget(tipoBurning_, 0, 2, 1, 3);
  grid->addWidget(label1_, 1, 0);
  grid->addWidget(okIco1_, 1, 1);
  grid->addWidget(createNewDir_, 1, 2);
  grid->addWidget(fixedText5_, 1, 3);
  grid->addWidget(selectDir_, 1, 4);
  grid->addWidget(dataPathLabel_, 2, 2, 1, 3);
  grid->addWidget(separator, 3, 0, 1, 5);
  grid->addWidget(label2_, 4, 0);
  grid->addWidget(okIco2_, 4, 1);
  grid->addWidget(copyDocuments_, 4, 2);
  grid->addWidget(label3_, 5, 0);
  grid->addWidget(okIco3_, 5, 1);
  grid->addWidget(cdBurn_, 5, 2);
  grid->addWidget(finishedButton_, 5, 4, Qt::AlignRight);

  // clicked comes from the user alone, not from setChecked, so setTIPOBURNING changes the type
  // without restarting the wizard.
  connect(xpStandardWiz_, &QRadioButton::clicked, this, [this] { BUTTONCLICK(xpStandardWiz_); });
  connect(manuale_, &QRadioButton::clicked, this, [this] { BUTTONCLICK(manuale_); });
  connect(createNewDir_, &QPushButton::clicked, this, &NEWDATASET::CREATENEWDIR);
  connect(selectDir_, &QPushButton::clicked, this, &NEWDATASET::SELECTDIR);
  connect(copyDocuments_, &QPushButton::clicked, this, &NEWDATASET::COPYDOCUMENTS);
  connect(cdBurn_, &QPushButton::clicked, this, &NEWDATASET::CDBURN);
  connect(finishedButton_, &QPushButton::clicked, this, &NEWDATASET::FINISHEDBUTTON);
}

// The type goes first, as SETMODE(10) reads it to choose between its two starting layouts.
void NEWDATASET::POSTINIT() {
  setTIPOBURNING(QStringLiteral("1"));
  SETMODE(10);
}

QString NEWDATASET::TIPOBURNING() const {
  return manuale_->isChecked() ? QStringLiteral("3") : QStringLiteral("1");
}

// Whatever is not "3" selects the XP Wizard, matching TIPOBURNING, which knows just these two
// answers.
void NEWDATASET::setTIPOBURNING(const QString& type) {
  (type == QLatin1String("3") ? manuale_ : xpStandardWiz_)->setChecked(true);
}

QString NEWDATASET::DATAPATH() const {
  return dataPathLabel_->text();
}

void NEWDATASET::setDATAPATH(const QString& folder) {
  dataPathLabel_->setText(folder);
}

// Switches one step's controls without touching mode_ or the ticks. Phase 1 has two side effects
// callers must allow for: disabling it hides the path label and also disables the burn button,
// while enabling it does not bring that button back.
void NEWDATASET::ENABLEPHASE(int phase, bool enable) {
  switch (phase) {
    case 0:
      tipoBurning_->setEnabled(enable);
      break;
    case 1:
      label1_->setEnabled(enable);
      createNewDir_->setEnabled(enable);
      selectDir_->setEnabled(enable);
      dataPathLabel_->setVisible(enable);
      if (!enable) cdBurn_->setEnabled(false);
      break;
    case 2:
      label2_->setEnabled(enable);
      copyDocuments_->setEnabled(enable);
      break;
    case 3:
      label3_->setEnabled(enable);
      cdBurn_->setEnabled(enable);
      break;
    default:
      break;
  }
}

// Lays out the controls for a mode and returns it. A number without a case is still stored, but
// changes nothing except hiding the first tick.
int NEWDATASET::SETMODE(int mode) {
  mode_ = mode;
  okIco0_->hide();
  const auto ticks = [this](bool first, bool second, bool third) {
    okIco1_->setVisible(first);
    okIco2_->setVisible(second);
    okIco3_->setVisible(third);
  };
  switch (mode) {
    case 10:
      // The staging folder is given, so step 2 counts as done and the copy is open at once.
      // "Manuale" starts with an empty path and waits for a folder.
      if (TIPOBURNING() == QLatin1String("1")) {
        ENABLEPHASE(1, false);
        dataPathLabel_->show();
        ENABLEPHASE(2, true);
        ENABLEPHASE(3, false);
        setDATAPATH(CDBURNPATH());
        ticks(true, false, false);
      } else {
        ENABLEPHASE(0, true);
        ENABLEPHASE(1, true);
        ENABLEPHASE(2, false);
        ENABLEPHASE(3, false);
        setDATAPATH(QString());
        ticks(false, false, false);
      }
      break;
    case 0:
      ENABLEPHASE(1, true);
      ENABLEPHASE(2, false);
      ENABLEPHASE(3, false);
      ticks(false, false, false);
      break;
    case 1:
      ENABLEPHASE(1, false);
      // ENABLEPHASE(1, false) has just hidden the label, yet the chosen path should stay in view.
      dataPathLabel_->show();
      ENABLEPHASE(2, true);
      ENABLEPHASE(3, false);
      ticks(true, false, false);
      break;
    case 2:
      ENABLEPHASE(0, false);
      ENABLEPHASE(1, false);
      ENABLEPHASE(2, false);
      // Has to follow ENABLEPHASE(1, false), which disables the burn button; the other way round
      // the button would end up disabled.
      ENABLEPHASE(3, true);
      ticks(true, true, false);
      break;
    default:
      break;
  }
  return mode_;
}

// Starting over also resets the path, so a folder chosen earlier under "Manuale" is dropped.
void NEWDATASET::BUTTONCLICK(QAbstractButton* button) {
  if (button == xpStandardWiz_ || button == manuale_) SETMODE(10);
}

QString NEWDATASET::chooseFolder(const QString& title, const QString& start) {
  return ui::askFolder(this, title, start);
}

// The created path is read whatever the result; it is empty when the dialog was cancelled, so the
// caller goes by the result.
int NEWDATASET::runNewDirectoryDialog(QString& created) {
  NEWDATASETDIRECTORY dialog(this);
  const int result = dialog.exec();
  created = dialog.NEWDIRECTORYCREATED();
  return result;
}

QString NEWDATASET::askIsoFile() {
  return ui::askSaveFileName(this, texts::text(1413), QDir::homePath() + QStringLiteral("/ORLIXDOC.iso"),
                             QStringLiteral("ISO (*.iso)"));
}

void NEWDATASET::letEventsThrough() {
  QCoreApplication::processEvents();
}

// Step back to mode 0 and clear the path before asking: a cancelled choice then leaves no folder
// and the copy disabled, rather than the old folder still in force.
void NEWDATASET::SELECTDIR() {
  SETMODE(0);
  setDATAPATH(QString());
  const QString folder = chooseFolder(texts::text(1417), QDir::homePath());
  if (folder.isEmpty()) return;
  setDATAPATH(folder);
  SETMODE(1);
}

void NEWDATASET::CREATENEWDIR() {
  SETMODE(0);
  setDATAPATH(QString());
  QString created;
  // Any result but 1 means no folder was made, and the wizard stays in mode 0 with an empty path.
  if (runNewDirectoryDialog(created) != 1) return;
  setDATAPATH(created);
  SETMODE(1);
}

// The end box of a copy that left pages or files out: each named, the
// first few dozen of a long list.
QString NEWDATASET::leftOutText(const QStringList& leftOut) {
  constexpr qsizetype kShown = 30;
  QString text = QStringLiteral("Copia terminata. Non sono stati copiati sul disco, perché il nome registrato "
                                "non è valido o non indica un file normale:\n") +
                 leftOut.first(std::min(kShown, leftOut.size())).join(QLatin1Char('\n'));
  if (leftOut.size() > kShown) text += QStringLiteral("\n... e altri %1").arg(leftOut.size() - kShown);
  return text;
}

// Chooses the root by burn type, writes the image there and opens the burn step. Under "Manuale"
// the folder "/data/disc" gives the root "/data/disc/CDROOT/"; the XP Wizard writes straight into
// the staging folder.
void NEWDATASET::COPYDOCUMENTS() {
  QString root;
  if (TIPOBURNING() == QLatin1String("1")) {
    const QString staging = CDBURNPATH();
    if (staging.isEmpty()) {
      MESSAGGIO(texts::text(1410));
      return;
    }
    setDATAPATH(staging);
    root = withSlash(staging);
    // Set before the copy starts, so the destructor also clears what a failed or partial copy
    // leaves behind.
    staged_ = true;
    // Held while the wizard works on it, so no other start-up empties it.
    holdDiscStaging();
  } else {
    if (DATAPATH().isEmpty()) return;
    root = withSlash(DATAPATH()) + QStringLiteral("CDROOT/");
  }
  setBusy(true);
  QStringList leftOut;
  const DiscImageOutcome outcome =
      writeDiscImage(root, DiscImageSources::fromProgramState(), [this] { letEventsThrough(); }, &leftOut);
  // Must precede SETMODE(2): it enables again whatever was enabled before the copy, the copy
  // button included, and SETMODE then disables the finished steps.
  setBusy(false);
  // Any other outcome leaves the mode and imageRoot_ as they were, so the copy can be tried again.
  if (outcome != DiscImageOutcome::Written) return;
  imageRoot_ = root;
  SETMODE(2);
  if (!leftOut.isEmpty()) MESSAGGIO(leftOutText(leftOut));
}

// Starts a burn of the last copy and returns; the result arrives in burnFinished. "Manuale" gets a
// message instead, and without a copied root or with a burn still running nothing happens.
void NEWDATASET::CDBURN() {
  if (TIPOBURNING() != QLatin1String("1")) {
    MESSAGGIO(texts::text(1414));
    return;
  }
  if (imageRoot_.isEmpty() || (burner_ && burner_->running())) return;
  // Replaces the burner of an earlier attempt, whose connections go with it.
  burner_ = std::make_unique<disc::DiscBurner>();
  burner_->askIsoFile = [this] { return askIsoFile(); };
  prepareBurner(*burner_);
  connect(burner_.get(), &disc::DiscBurner::progress, this, [](const QString& text) { MYINFOMESSAGE(text); });
  connect(burner_.get(), &disc::DiscBurner::finished, this, &NEWDATASET::burnFinished);
  // Busy state and connections are in place before start(), so even an end reported from within it
  // would reach burnFinished and find a busy state to undo.
  setBusy(true);
  burner_->start(imageRoot_);
}

// Success alone empties the staging folder. After a cancelled or failed burn imageRoot_ and the
// files stay, so the burn button can be used again without a new copy.
void NEWDATASET::burnFinished(disc::DiscBurner::Outcome outcome, const QString& detail) {
  setBusy(false);
  switch (outcome) {
    case disc::DiscBurner::Outcome::Burned:
    case disc::DiscBurner::Outcome::ImageSaved:
      MYINFOMESSAGE(detail);
      // The disc or its image holds the copy now: the plain staging goes.
      emptyStaging();
      break;
    case disc::DiscBurner::Outcome::Cancelled:
      break;
    case disc::DiscBurner::Outcome::NotInstalled:
      MESSAGGIO(texts::text(1411));
      break;
    case disc::DiscBurner::Outcome::Failed:
      MESSAGGIO(texts::text(1411) + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail));
      break;
  }
}

// The copy and the burn let window messages through: every control (the
// exit button too) waits until they end.
void NEWDATASET::setBusy(bool busy) {
  // A second setBusy(true) would rebuild the list from controls already disabled, and nothing
  // would be enabled at the end.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    enabledBeforeBusy_.clear();
    // Direct children are enough, since disabling the group box disables its radio buttons.
    // Controls already disabled are left off the list, so the end of the work does not open steps
    // the mode keeps shut.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!control->isEnabled()) continue;
      enabledBeforeBusy_ << control;
      control->setEnabled(false);
    }
  } else {
    for (QWidget* control : enabledBeforeBusy_) control->setEnabled(true);
    enabledBeforeBusy_.clear();
  }
}

// Escape ends here. FINISHEDBUTTON calls done(1) without this check and is held back by its button
// being disabled.
void NEWDATASET::reject() {
  if (!busy_) QDialog::reject();
}

void NEWDATASET::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
