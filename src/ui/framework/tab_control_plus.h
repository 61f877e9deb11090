#pragma once

// TABCONTROLPLUS: the tab control of the record windows with several pages.
// It keeps one row of state per tab (enabled, marked, page, image, colour,
// symbol), draws each caption from it (red when marked, grey italic when
// disabled, blue when selected, or a colour of its own), refuses clicks on
// disabled tabs and every key itself, runs the dirty protocol of the record
// windows (a dirty page marks its tab, locks the others and calls the owner's
// save/cancel hooks), freezes the tabs while a long operation runs on a page
// and places its pages inside itself.

#include "ui/framework/edit_window.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTabBar;
class TABCONTROLPLUS;

namespace ui {

// A tab named by its symbol or by its 1-based number; the default names none
// (where an operation allows it, the current tab).
class TabRef {
 public:
  TabRef() = default;
  TabRef(int number) : number_(number), kind_(Kind::Number) {}
  TabRef(const QString& symbol) : symbol_(symbol), kind_(Kind::Symbol) {}
  TabRef(const char* symbol) : TabRef(QString::fromUtf8(symbol)) {}

  bool isNil() const { return kind_ == Kind::Nil; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isSymbol() const { return kind_ == Kind::Symbol; }
  int number() const { return number_; }
  const QString& symbol() const { return symbol_; }

 private:
  enum class Kind { Nil, Number, Symbol };
  int number_ = 0;
  QString symbol_;
  Kind kind_ = Kind::Nil;
};

// A window that holds a tab control with tab marks and offers it to its pages.
class TabControlOwner {
 public:
  virtual ~TabControlOwner() = default;
  virtual TABCONTROLPLUS* ODCV4TABCONTROL() const = 0;
};

// An open freeze of the tabs; the freeze ends when the guard goes.
class TabFreeze {
 public:
  TabFreeze() = default;
  explicit TabFreeze(TABCONTROLPLUS* tabs);
  ~TabFreeze();
  TabFreeze(TabFreeze&& other) noexcept;
  TabFreeze& operator=(TabFreeze&& other) noexcept;
  TabFreeze(const TabFreeze&) = delete;
  TabFreeze& operator=(const TabFreeze&) = delete;
  // Ends the freeze now.
  void release();

 private:
  QPointer<TABCONTROLPLUS> tabs_;
};

}  // namespace ui

class TABCONTROLPLUS : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    bool enabled = true;
    bool marked = false;
    QPointer<QWidget> page;
    int image = 0;    // 1-based in the image list; 0 = none
    int colour = -1;  // RGB as 0x00BBGGRR, -1 = none of its own
    QString symbol;
  };

  // How a tab's caption is drawn.
  struct Look {
    QColor colour;
    bool italic = false;
    Qt::Alignment alignment;
  };

  // INIT: a tab control on the owner window's form surface; the owner's
  // save/cancel hooks are called by the dirty protocol.
  explicit TABCONTROLPLUS(V4_EXTDATAWINDOW* owner);
  TABCONTROLPLUS(QWidget* parent, QWidget* owner);

  QWidget* OWNER() const { return owner_; }
  QTabBar* tabBar() const { return bar_; }
  const QList<Row>& TABS() const { return rows_; }

  // Appends the tab and its row {enabled, not marked, page, image, -1, symbol}.
  bool APPENDTAB(const QString& symbol, const QString& caption, QWidget* page, int image = 0);
  bool DELETETAB(const ui::TabRef& tab);
  // A new page object for the tab of that symbol; the old page is closed first.
  void REPLACEPAGE(const QString& symbol, const std::function<QWidget*(QWidget* owner)>& create);
  bool ISTABPRESENT(const ui::TabRef& tab) const;
  void SELECTTAB(const ui::TabRef& tab);

  // Marks.
  void TABERROR(const ui::TabRef& tab, bool flag);
  void SETDIRTY(const ui::TabRef& tab, bool flag);
  void SETDIRTYANDDISABLEOTHERS(const ui::TabRef& symbol, bool flag);
  void SETDIRTYANDNOTDISABLEOTHERS(const ui::TabRef& symbol, bool flag);
  void SETALLCLEAN();
  bool ANYDIRTY() const;

  // Enabled flags.
  void DISABLETAB(const ui::TabRef& tab);
  void ENABLETAB(const ui::TabRef& tab);
  void SETALLDISABLED();
  void SETALLENABLED();
  void DISABLE();
  void ENABLE();

  // Freezes every tab but the given one (the current one when nil); freezes
  // nest, and when the last one ends the enabled flags of before the first
  // come back. Ending more freezes than were opened does nothing.
  [[nodiscard]] ui::TabFreeze FREEZETABS(const ui::TabRef& symbol = {});
  void UNFREEZETABS();
  int freezeCount() const { return freezeCount_; }

  // Colour, image and caption of a tab.
  void SETTABCOLOR(const ui::TabRef& tab, const QColor& colour);  // invalid colour: none of its own
  QColor GETTABCOLOR(const ui::TabRef& tab) const;                // invalid: none or no such tab
  bool SETTABIMAGE(const ui::TabRef& tab, int image);
  std::optional<int> GETTABIMAGE(const ui::TabRef& tab) const;
  void setImageList(const QList<QIcon>& images);
  bool SETTABCAPTION(const ui::TabRef& tab, const QString& caption);
  QString GETTABCAPTION(const ui::TabRef& tab) const;
  Look tabLook(int number) const;
  // The icon a tab at a 0-based position draws, or none.
  QIcon tabIcon(int position) const;
  void FORCEREDRAWTABAREA();

  // Numbers: 1-based; 0 = no such tab / none selected.
  int GETPAGEINDEX(const QString& symbol) const;
  int CURRENTPAGEINDEX() const;
  int TABCOUNT() const;
  QString SELECTEDTAB() const;
  QWidget* GETTABPAGE(int number) const;

  // Places every page inside the control (3 left, 4 right, 24 top, 5 bottom)
  // and lets tab pages lay out their controls. The control does it itself
  // whenever its size changes.
  void RESIZEPAGES();

  // Calls the method on every page of that class, in tab order.
  template <class Page, class... Parameters, class... Arguments>
  void BROADCASTMETHOD(void (Page::*method)(Parameters...), Arguments&&... arguments) {
    for (int number = 1; number <= TABCOUNT(); ++number)
      if (auto* page = dynamic_cast<Page*>(GETTABPAGE(number))) (page->*method)(arguments...);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The row number a tab names, 0 when none; nil names the current tab when allowed.
  int resolve(const ui::TabRef& tab, bool nilIsCurrent = false) const;
  Row* row(int number);
  const Row* row(int number) const;
  void placePage(QWidget* page) const;
  void showCurrentPage();
  void callOwnerHook(bool dirty);

  QPointer<QWidget> owner_;
  QTabBar* bar_;
  QList<Row> rows_;
  QList<bool> frozenEnabled_;
  int freezeCount_ = 0;
  QList<QIcon> images_;
};
