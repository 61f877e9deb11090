#pragma once

// MYFIXEDTEXT and HYPERLINK: the program's static texts that can stand
// transparent over their window, and the link label of the about box and
// the logon dialog.
//
// MYFIXEDTEXT paints with the framework's control colours: none (the
// style's defaults), a text colour, a brush, or a hollow brush
// (Qt::NoBrush), which makes it transparent. A transparent label is always
// exactly as large as its caption, refitted when the caption or the font
// changes, and a new caption makes the window repaint what the old one
// covered.
//
// HYPERLINK is a transparent, blue, underlined MYFIXEDTEXT with the hand
// cursor. A left press runs its action: SYMACTION names a method of the
// owner window taking the address (an invokable "NAME(QString)"), or is
// SHELLEXECUTE, which hands CURL to the desktop when it is an http, https or
// mailto address.

#include "ui/framework/control_look.h"

#include <QFont>
#include <QLabel>
#include <QPointer>

class MYFIXEDTEXT : public QLabel {
  Q_OBJECT
 public:
  explicit MYFIXEDTEXT(QWidget* owner, const QString& caption = {});

  // The label's own colours; empty unless set.
  const ui::ControlColors& colors() const { return colors_; }
  void setTEXTCOLOR(const QColor& colour);
  void setBACKGROUND(const QBrush& brush);
  // True when the label has a hollow background brush.
  bool ISTRANSPARENT() const;

  QString CAPTION() const { return text(); }
  // A transparent label repaints the window under its old extent and fits
  // the new caption.
  void setCAPTION(const QString& caption);
  // Makes the owner window repaint the area the label covers.
  void REDRAW4TRANSPARENT();
  // Sizes the label to its caption as the font measures it; no margin.
  void ADJUSTSIZE(const QFont& font);
  void ADJUSTSIZE() { ADJUSTSIZE(font()); }

 protected:
  // Applies the colours; a transparent label fits its caption.
  void __SETCOLORS();
  void changeEvent(QEvent* event) override;

 private:
  ui::ControlColors colors_;
};

class HYPERLINK : public MYFIXEDTEXT {
  Q_OBJECT
 public:
  // The default action: the desktop opens CURL.
  static constexpr char kShellExecute[] = "SHELLEXECUTE";

  explicit HYPERLINK(QWidget* owner, const QString& caption = {});

  bool LUNDERLINE() const { return underline_; }
  void setLUNDERLINE(bool underline);
  QString CURL() const { return url_; }
  void setCURL(const QString& url) { url_ = url; }
  QString SYMACTION() const { return action_; }
  void setSYMACTION(const QString& action) { action_ = action.toUpper(); }

  // Runs the link's action: the desktop opens CURL when it is an http,
  // https or mailto address; otherwise the owner's method SYMACTION, if it
  // has one, is called with CURL.
  HYPERLINK* ONACTION();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The control's font with the underline as LUNDERLINE says; the label
  // refits to it.
  void SETUNDERLINE();

  QPointer<QWidget> owner_;
  bool underline_ = true;
  QString url_;
  QString action_ = QString::fromLatin1(kShellExecute);
};

// An address the default link action may open: an http or https web
// address, or a mailto address; an empty URL for anything else.
QUrl linkAddress(const QString& text);
