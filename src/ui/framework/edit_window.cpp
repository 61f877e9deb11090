#include "ui/framework/edit_window.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/main_window_services.h"
#include "ui/framework/tab_control_plus.h"
#include "ui/images/pictures.h"

#include <QFileInfo>

V4_DATAWINDOW::V4_DATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent, Qt::WindowFlags flags)
    : V4_EXTDATAWINDOW(owner, canvasSize, parent, flags) {}

V4_DATAWINDOW::~V4_DATAWINDOW() = default;

bool V4_DATAWINDOW::setDIRTY(bool value) {
  LDIRTY = value;
  if (value)
    ENABLESAVECANCEL();
  else
    DISABLESAVECANCEL();
  return LDIRTY;
}

V4_DATAWINDOW::UnsavedChange V4_DATAWINDOW::unsavedChange() {
  const auto* tabsOwner = dynamic_cast<const ui::TabControlOwner*>(this);
  const TABCONTROLPLUS* tabs = tabsOwner ? tabsOwner->ODCV4TABCONTROL() : nullptr;
  return LDIRTY || (tabs && tabs->ANYDIRTY()) ? UnsavedChange::Held : UnsavedChange::None;
}

void V4_DATAWINDOW::applyDirtyRule(QWidget* control) {
  if (LDIRTY || !ACTIVATEEDITCHANGE || !control) return;
  if (ALLTRIGDIRTY || ATRIGDIRTY.contains(ui::NAMESYM(control))) setDIRTY(true);
}

void V4_DATAWINDOW::EDITCHANGE(QWidget* control) {
  applyDirtyRule(control);
  V4_EXTDATAWINDOW::controlEdited(control);
}

void V4_DATAWINDOW::BUTTONCLICK(QWidget* control) {
  V4_EXTDATAWINDOW::controlClicked(control);
  refreshAfterChoice(control);
}

void V4_DATAWINDOW::LISTBOXSELECT(QWidget* control) {
  applyDirtyRule(control);
  V4_EXTDATAWINDOW::controlSelected(control);
  refreshAfterChoice(control);
}

void V4_DATAWINDOW::EDITFOCUSCHANGE(QWidget* control, bool gotFocus) {
  if (!gotFocus) refreshOnFocusLoss(control);
  V4_EXTDATAWINDOW::controlFocusChanged(control, gotFocus);
  if (!gotFocus) validateOnFocusLoss(*this, control);
}

void V4_DATAWINDOW::MAKECOPY() {
  ADATAORIG.clear();
  for (auto* control : CONTROLS()) {
    ADATAORIG.append(ui::VALUE(control));
    ui::setVALUECHANGED(control, false);
  }
}

bool V4_DATAWINDOW::CANCEL() {
  if (auto* server = SERVER()) {
    server->REFRESH();
    readControlsFromServer();
  }
  MAKECOPY();
  REFRESHTEXT();
  CLEANDIRTYCONTROLS();
  setDIRTY(false);
  setFocus();
  return true;
}

void V4_DATAWINDOW::NOTIFY(int kind, const QString& description) {
  V4_EXTDATAWINDOW::NOTIFY(kind, description);
  if (!LDONOTIFY || kind != ui::NOTIFYFIELDCHANGE) return;
  const QString field = description.toUpper();
  for (auto* control : CONTROLS())
    if (ui::NAMESYM(control) == field) {
      CONTROLVALIDATION(control);
      return;
    }
}

void V4_DATAWINDOW::CLOSE() {
  ATRIGREFTEXT.clear();
  ATRIGDIRTY.clear();
  ACTIVATEEDITCHANGE = false;
  V4_EXTDATAWINDOW::CLOSE();
}

bool V4_DATAWINDOW::SETVIEWATT(const QString& path) {
  if (path.isEmpty()) {
    if (OVIEWBUTTON) {
      OVIEWBUTTON->hide();
      ui::setTOOLTIPTEXT(OVIEWBUTTON, QString());
    }
    return false;
  }
  // The same file keeps its object; any other path, shorter ones included, ends it.
  if (ODOCUMENT && ODOCUMENT->FILEFULLPATH() != path) {
    ODOCUMENT->ENDPROCESS();
    ODOCUMENT.reset();
  }
  if (!ODOCUMENT && QFileInfo(path).isFile())
    ODOCUMENT = std::make_unique<DOCUMENT>(SURFACE(), path, AVIEWERS);
  if (OVIEWBUTTON) {
    OVIEWBUTTON->setIcon(ODOCUMENT ? ODOCUMENT->ICON() : ICONWARNING());
    ui::setTOOLTIPTEXT(OVIEWBUTTON,
                       ODOCUMENT ? path : QStringLiteral("Missing ") + path + QStringLiteral("..."));
    OVIEWBUTTON->show();
  }
  return ODOCUMENT != nullptr;
}

bool V4_DATAWINDOW::RUNEXECUTABLE(const QString& path) {
  if (!SETVIEWATT(path)) return false;
  if (ODOCUMENT->VIEWER().isEmpty()) {
    ui::V4WARNINGBOX(QStringLiteral("Cannot run Document Viewer\r\nNo Viewer associated with this file type"),
                     QStringLiteral("Problem"));
    return false;
  }
  if (ODOCUMENT->OPEN()) return true;
  ui::V4WARNINGBOX(QStringLiteral("Cannot run Document Viewer\r\n") + ODOCUMENT->ERRORSTRING() +
                       QStringLiteral("\r\n") + ODOCUMENT->VIEWER() + QStringLiteral(" ") + path,
                   QStringLiteral("Problem"));
  return false;
}
