#include "users/record_window.h"

#include "platform/texts/texts.h"
#include "shell/services/shell_messages.h"
#include "ui/controls/images/pictures.h"
#include "ui/framework/data_window.h"
#include "ui/framework/dynamic_layout.h"
#include "users/window_parts.h"

#include <QPushButton>
#include <QTabBar>

namespace users {

namespace {

QRect fromUnits(const QRect& units) {
  return dialogRect(units.x(), units.y(), units.width(), units.height());
}

}  // namespace

RecordWindow::RecordWindow(QWidget* owner, const QSize& canvas, const RecordFrameLayout& layout)
    : V4_DATAWINDOW(owner, canvas) {
  QWidget* surface = SURFACE();
  tabs_ = new TABCONTROLPLUS(this);
  tabs_->setObjectName(QStringLiteral("TABCONTROL1"));
  tabs_->setGeometry(fromUnits(layout.tabs));
  ui::DYNALIGNMENT(tabs_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  crea_ = imageButton(surface, QStringLiteral("CREA"), QIcon(NUOVODOC()), fromUnits(layout.crea),
                      texts::text(1011));
  salva_ = imageButton(surface, QStringLiteral("SALVA"), OKAY(), fromUnits(layout.salva), texts::text(1099));
  abbandona_ = imageButton(surface, QStringLiteral("ABBANDONA"), ::CANCEL(), fromUnits(layout.abbandona));
  auto* close = imageButton(surface, QStringLiteral("ENDWINDOW"), QIcon(USCITA()),
                            fromUnits(layout.endWindow), texts::text(1016));
  for (QWidget* button :
       {static_cast<QWidget*>(crea_), static_cast<QWidget*>(salva_), static_cast<QWidget*>(abbandona_)})
    ui::DYNALIGNMENT(button, ui::DynAlignment::Y);
  ui::DYNALIGNMENT(close, ui::DynAlignment::X_AND_Y);
  connect(crea_, &QPushButton::clicked, this, [this] { CREA(); });
  connect(salva_, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(abbandona_, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
}

void RecordWindow::appendPages(const QList<QPair<QWidget*, QString>>& pagesAndCaptions) {
  for (const auto& [page, caption] : pagesAndCaptions) tabs_->APPENDTAB(page->objectName(), caption, page);
  firstPage_ = pagesAndCaptions.value(0).first ? pagesAndCaptions.value(0).first->objectName() : QString();
  SELECTTAB(firstPage_);
  connect(tabs_->tabBar(), &QTabBar::currentChanged, this, [this](int index) {
    if (!selectingFromCode_) TABSELECT(index + 1);
  });
}

bool RecordWindow::mayShowRecordPage(bool tableEmpty) {
  if (!tableEmpty) return true;
  SELECTTAB(firstPage_);
  TAB1SELECTED();
  MESSAGGIO(texts::text(1024), texts::text(1326));
  return false;
}

RecordEditPage* RecordWindow::editPageInFront() const {
  return tabs_ ? dynamic_cast<RecordEditPage*>(tabs_->GETTABPAGE(tabs_->CURRENTPAGEINDEX())) : nullptr;
}

void RecordWindow::deleteTabs() {
  delete tabs_;
  tabs_ = nullptr;
}

QPushButton* RecordWindow::button(const char* name) const {
  return SURFACE()->findChild<QPushButton*>(QString::fromLatin1(name));
}

void RecordWindow::ENABLESAVECANCEL() {
  salva_->setEnabled(true);
  abbandona_->setEnabled(true);
}

void RecordWindow::DISABLESAVECANCEL() {
  salva_->setEnabled(false);
  abbandona_->setEnabled(false);
}

void RecordWindow::SELECTTAB(const QString& symbol) {
  selectingFromCode_ = true;
  tabs_->SELECTTAB(symbol);
  selectingFromCode_ = false;
}

RecordEditPage::RecordEditPage(RecordWindow* owner, const QString& symbol, const QSize& canvas)
    : V4_PAGEDATAWINDOW(owner, canvas), window_(owner), symbol_(symbol) {
  setObjectName(symbol);
}

bool RecordEditPage::setDIRTY(bool value) {
  if (value != LDIRTY)
    if (TABCONTROLPLUS* tabs = window_->ODCV4TABCONTROL()) tabs->SETDIRTYANDDISABLEOTHERS(symbol_, value);
  return LDIRTY = value;
}

QString RecordEditPage::setSUSERACTION(const QString& mode) {
  SUSERACTION = mode;
  if (mode == QLatin1String("NEW"))
    setDIRTY(true);
  else
    LDIRTY = false;
  window_->READRECORD(mode);
  afterRead();
  FOCUSNEXTCONTROL(this);
  return mode;
}

bool RecordEditPage::CANCELDATATAB() {
  setDIRTY(false);
  setSUSERACTION(QStringLiteral("EDIT"));
  FOCUSNEXTCONTROL(this);
  CLEANDIRTYCONTROLS();
  return true;
}

bool RecordEditPage::MYCOMMIT() {
  return ISRECORDVALID() && window_->WRITERECORD(SUSERACTION);
}

}  // namespace users
