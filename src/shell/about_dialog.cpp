/*
 * Builds the about box from top to bottom, then has POSTINIT() fill in what comes from the program
 * state and the settings. The link's text and the address APRISITO() opens both come from
 * webAddress(), so they pass the same check. Opening ends in the virtual openAddress(), where a
 * derived class can step in before the desktop is reached.
 */
#include "shell/about_dialog.h"

#include "platform/texts/texts.h"
#include "services/program_state.h"
#include "services/web_addresses.h"
#include "shell/desktop_opening.h"
#include "ui/controls/labels.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

INFODLG::INFODLG(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("InfoDlg"));
  setWindowTitle(QStringLiteral("Informazioni sul programma"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* name = new QLabel(QStringLiteral("OrlixDoc"), this);
  name->setAlignment(Qt::AlignCenter);
  name->setFont(QFont(QStringLiteral("Times New Roman"), 20, QFont::Bold));
  name->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128);"));
  layout->addWidget(name);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  layout->addWidget(rule);

  description_ = new QLabel(this);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  description_->setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
  layout->addWidget(description_);

  link_ = new HYPERLINK(this);
  link_->setObjectName(QStringLiteral("HYPERLINK"));
  // The action is given as text and has to match the name of the Q_INVOKABLE method; the compiler
  // does not catch a mismatch.
  link_->setSYMACTION(QStringLiteral("APRISITO"));
  layout->addWidget(link_, 0, Qt::AlignHCenter);

  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OKBUTTON(); });
  layout->addWidget(ok, 0, Qt::AlignHCenter);

  auto* folders = new QGridLayout;
  folders->addWidget(new QLabel(texts::text(1108), this), 0, 0);
  dbfFolder_ = new QLabel(this);
  // Keeps QLabel from taking a folder name that looks like markup for rich text.
  dbfFolder_->setTextFormat(Qt::PlainText);
  folders->addWidget(dbfFolder_, 0, 1);
  folders->addWidget(new QLabel(texts::text(1109), this), 1, 0);
  tifFolder_ = new QLabel(this);
  tifFolder_->setTextFormat(Qt::PlainText);
  folders->addWidget(tifFolder_, 1, 1);
  layout->addLayout(folders);

  // Comes last because it writes to the labels and the link made above.
  POSTINIT();
}

QUrl INFODLG::webAddress() {
  // The leading :: picks the free function; the member of the same name takes no argument and
  // would hide it.
  return ::webAddress(orlixini::readOr(orlixini::WebAddress, orlixini::path(programState().CWORKDIR()),
                                       orlixini::kDefaultWebAddress));
}

void INFODLG::POSTINIT() {
  description_->setText(programState().CAPPDESCRIPTION());
  dbfFolder_->setText(programState().CDBFDIRECTORY());
  tifFolder_->setText(programState().CTIFDIRECTORY());
  // A setting that is refused leaves both the caption and the address empty.
  link_->setCAPTION(webAddress().toString());
  link_->setCURL(webAddress().toString());
}

void INFODLG::APRISITO(const QString&) {
  // The address comes from the setting; the argument is ignored.
  const QUrl address = webAddress();
  if (!address.isEmpty()) openAddress(address);
}

void INFODLG::openAddress(const QUrl& address) {
  shell::openWebAddress(address);
}
