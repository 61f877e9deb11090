/*
 * Builds the dialog's widgets in code, fills them from a table opened read-only, and saves the
 * check box when the window closes. The constructor ends with POSTINIT, which opens the table and
 * puts it on its first record. The two step methods move that record position, and showTip copies
 * the current record into the text box. They share tips_: while it is null no table is open and
 * stepping does nothing.
 */
#include "shell/tip_of_day.h"

#include "platform/texts/texts.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/table.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TIPDAY::TIPDAY(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("TipDay"));
  setWindowTitle(QStringLiteral("Tip"));
  setModal(false);

  auto* layout = new QHBoxLayout(this);
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("SLELOGO2"));
  picture_->setFixedWidth(60);
  picture_->setWordWrap(true);
  picture_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  layout->addWidget(picture_);

  auto* right = new QVBoxLayout;
  heading_ = new QPlainTextEdit(this);
  heading_->setObjectName(QStringLiteral("TEXT1"));
  heading_->setReadOnly(true);
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 10, QFont::Bold);
  heading_->setFont(bold);
  heading_->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128);"));
  heading_->setMaximumHeight(40);
  right->addWidget(heading_);
  tip_ = new QPlainTextEdit(this);
  tip_->setObjectName(QStringLiteral("NOTA1"));
  tip_->setReadOnly(true);
  right->addWidget(tip_);

  showAtStart_ = new QCheckBox(texts::text(1425), this);
  showAtStart_->setObjectName(QStringLiteral("TIPOFDAY"));
  right->addWidget(showAtStart_);

  auto* buttons = new QHBoxLayout;
  auto* previous = new QPushButton(texts::text(1423), this);
  previous->setObjectName(QStringLiteral("PRECEDENTE"));
  connect(previous, &QPushButton::clicked, this, [this] { PRECEDENTE(); });
  auto* next = new QPushButton(texts::text(1424), this);
  next->setObjectName(QStringLiteral("SUCCESSIVO"));
  connect(next, &QPushButton::clicked, this, [this] { SUCCESSIVO(); });
  auto* end = new QPushButton(texts::text(1016), this);
  end->setObjectName(QStringLiteral("ENDDIALOG"));
  end->setDefault(true);
  // Goes through close() so that closeEvent runs and saves the check box; merely hiding the window
  // would skip that.
  connect(end, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(previous);
  buttons->addWidget(next);
  buttons->addWidget(end);
  right->addLayout(buttons);
  layout->addLayout(right);

  // Must come last, since it writes into the widgets made above.
  POSTINIT();
}

// Defined here, where xbase::Table is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TIPDAY::~TIPDAY() = default;

QString TIPDAY::pictureFile() {
  QString folder = programState().CWORKDIR();
  // An empty folder gets no slash, which would turn the name into a path from the root; "/app"
  // gives "/app/tip.bmp".
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QStringLiteral("tip.bmp");
}

void TIPDAY::POSTINIT() {
  heading_->setPlainText(texts::text(1422));
  // The setting is read as "hidden" while the box means "shown", hence the negation.
  showAtStart_->setChecked(!orlixini::hidesTipOfDay(
      orlixini::read(orlixini::TIPOFDAY, orlixini::path(programState().CWORKDIR()))));
  tips_.reset();
  const QString file =
      xbase::files::findInFolder(programState().CDBFDIRECTORY(), QStringLiteral("DBTip.dbf"));
  if (!file.isEmpty()) {
    auto table = std::make_unique<xbase::Table>();
    if (table->open(QFileInfo(QDir(programState().CDBFDIRECTORY()), file).filePath(), {.readOnly = true})
            .ok()) {
      // Handed over only after a successful open, so a non-null tips_ always means a usable table.
      tips_ = std::move(table);
      (void)tips_->goTop();
      showTip();
    }
  }
  showPicture();
}

void TIPDAY::showTip() {
  // Starts empty, so that a missing table, an empty one or a failed read clears the box instead of
  // leaving the previous tip.
  QString text;
  if (tips_ && !tips_->eof() && !tips_->bof()) {
    if (auto nota = tips_->fieldGet(u"NOTA"); nota.ok()) text = nota.value().toString().trimmed();
  }
  tip_->setPlainText(text);
}

void TIPDAY::SUCCESSIVO() {
  if (!tips_) return;
  (void)tips_->skip(1);
  // Stepping past the last of three records reaches the end of file, and the first is shown next.
  if (tips_->eof()) (void)tips_->goTop();
  showTip();
}

void TIPDAY::PRECEDENTE() {
  if (!tips_) return;
  (void)tips_->skip(-1);
  if (tips_->bof()) (void)tips_->goBottom();
  showTip();
}

void TIPDAY::showPicture() {
  // The file is loaded again on each resize, so scaling starts from the full picture and not from
  // an already scaled one.
  const QString file = pictureFile();
  QPixmap pixmap;
  if (QFileInfo::exists(file) && pixmap.load(file)) {
    picture_->setText(QString());
    picture_->setPixmap(pixmap.scaled(picture_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  } else {
    picture_->setPixmap(QPixmap());
    picture_->setText(QString());
  }
}

void TIPDAY::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  showPicture();
}

void TIPDAY::closeEvent(QCloseEvent* event) {
  orlixini::write(orlixini::TIPOFDAY, showAtStart_->isChecked() ? QStringLiteral("SI") : QStringLiteral("No"),
                  orlixini::path(programState().CWORKDIR()));
  if (tips_) (void)tips_->close();
  // Null from here on: a dialog shown again after closing has no tips until POSTINIT runs once
  // more.
  tips_.reset();
  QDialog::closeEvent(event);
}
