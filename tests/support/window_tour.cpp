#include "support/window_tour.h"

#include "archive/explorer_window.h"
#include "archive/window_registration.h"
#include "data/dbutenti.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/report_files.h"
#include "data/tableclass.h"
#include "data/tabledescriptions.h"
#include "pages/page_printing.h"
#include "pages/print_documents.h"
#include "pages/window_registration.h"
#include "pages/zoom_window.h"
#include "pdfimport/import_run.h"
#include "pdfimport/main_dialog.h"
#include "platform/crypto/archive_file_cipher.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/local_lock_wait.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "shell/logon_dialog.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/test_support.h"
#include "ui/framework/browse_grid.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/tab_control_plus.h"
#include "users/window_registration.h"
#include "viewer/viewer_explorer.h"
#include "viewer/viewer_main_window.h"
#include "viewer/viewer_startup.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMultiHash>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <map>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tour {

namespace {

bool desktopRunning = false;

// ORLIX_TOUR_TRACE=1 tells each step and window on stderr.
bool tracing() {
  static const bool on = qEnvironmentVariableIsSet("ORLIX_TOUR_TRACE");
  return on;
}

void settle(int ms = 0) {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (ms > 0) QTest::qWait(ms);
  QCoreApplication::processEvents();
}

bool tourable(const QWidget* window) {
  if (!window->isVisible() || !window->isWindow()) return false;
  switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return true;
  }
}

QList<QPointer<QWidget>> shownWindows(QWidget* main) {
  QList<QPointer<QWidget>> shown;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != main && tourable(window)) shown << window;
  if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr)
    for (QMdiSubWindow* child : area->subWindowList())
      if (child->isVisible()) shown << child;
  return shown;
}

QString captionOf(const QWidget* window) {
  QString caption = window->windowTitle();
  if (caption.isEmpty()) caption = QString::fromLatin1(window->metaObject()->className());
  return caption;
}

// The button a user leaves a window by when Esc and the close button do
// nothing: its exit button.
QAbstractButton* exitButton(QWidget* window) {
  static const QStringList kWords = {QStringLiteral("ESCI"),   QStringLiteral("ESCE"),
                                     QStringLiteral("USCITA"), QStringLiteral("CHIUDI"),
                                     QStringLiteral("EXIT"),   QStringLiteral("FINE")};
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    const QString said = (button->objectName() + QLatin1Char(' ') + button->text().remove(QLatin1Char('&')) +
                          QLatin1Char(' ') + button->toolTip())
                             .toUpper();
    for (const QString& word : kWords)
      if (said.contains(word)) return button;
  }
  return nullptr;
}

// Closes a window as its user would: Esc (a box's escape button, a
// dialog's reject), else its close button, else its exit button. A box
// without an escape button is answered no, and `confirm` answers a box yes:
// a box met while a window is being left asks whether to leave it.
void closeWindow(QWidget* window, bool confirm = false) {
  QPointer<QWidget> guard(window);
  const auto gone = [&] {
    QCoreApplication::processEvents();
    return !guard || !guard->isVisible();
  };
  if (auto* box = qobject_cast<QMessageBox*>(window)) {
    if (!confirm) {
      box->close();  // its escape button, when it has one
      if (gone()) return;
    }
    const QList<QMessageBox::ButtonRole> roles = confirm
                                                     ? QList{QMessageBox::YesRole, QMessageBox::AcceptRole}
                                                     : QList{QMessageBox::NoRole, QMessageBox::RejectRole};
    QAbstractButton* answer = box->defaultButton();
    for (QAbstractButton* button : box->buttons())
      if (roles.contains(box->buttonRole(button))) answer = button;
    if (answer) answer->click();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->reject();
    if (gone()) return;
  }
  window->close();
  if (gone()) return;
  if (QAbstractButton* exit = exitButton(window)) {
    if (tracing())
      qInfo() << "tour: leaving" << captionOf(window) << "by" << exit->objectName() << exit->text()
              << exit->toolTip();
    exit->click();
  }
}

// The native windows a modal window shuts out now (Qt tells each one).
class ShutOut : public QObject {
 public:
  static ShutOut& watch() {
    static ShutOut* shutOut = [] {
      auto* made = new ShutOut(qApp);
      qApp->installEventFilter(made);
      return made;
    }();
    return *shutOut;
  }
  bool contains(const QWindow* window) const { return windows_.contains(window); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    if (event->type() == QEvent::WindowBlocked && !windows_.contains(window)) {
      windows_.insert(window);
      connect(window, &QObject::destroyed, this, [this, window] { windows_.remove(window); });
    } else if (event->type() == QEvent::WindowUnblocked) {
      windows_.remove(window);
    }
    return false;
  }

 private:
  using QObject::QObject;
  QSet<const QWindow*> windows_;
};

// Hands a window to the visitor once it is on the screen and drawn.
void meet(const Stop& stop, const Visitor& visit, Report& report) {
  if (desktopRunning && stop.window->isWindow())
    (void)QTest::qWaitForWindowExposed(stop.window, kDesktopWaitMs);
  settle(desktopRunning ? 80 : 0);
  report.visited << stop.step + QStringLiteral(" → ") + captionOf(stop.window);
  if (tracing()) qInfo().noquote() << "tour:" << report.visited.last();
  if (visit) visit(stop);
}

bool alive(const QPointer<QWidget>& main) {
  return main && main->isVisible();
}

}  // namespace

bool onDesktop() {
  return desktopRunning;
}

QList<unsigned long> stackingOrder() {
  QList<unsigned long> order;
  if (!desktopRunning) return order;
  const auto result = testsupport::runCommand(
      QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  const int hash = result.out.indexOf(QLatin1Char('#'));
  if (hash < 0) return order;
  for (const QString& id : result.out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
    order << id.trimmed().toULong(nullptr, 16);
  return order;
}

unsigned long transientFor(unsigned long window) {
  if (!desktopRunning) return 0;
  const auto result = testsupport::runCommand(
      QStringLiteral("xprop"),
      {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_TRANSIENT_FOR")});
  const int hash = result.out.indexOf(QLatin1Char('#'));
  return hash < 0 ? 0 : result.out.mid(hash + 1).trimmed().toULong(nullptr, 16);
}

namespace {

// Whether the screen shows the content as it draws itself: at most a
// quarter of a coarse picture of its visible part differs (coarse, so that
// a window the window manager placed a few pixels off still matches).
bool shownAsDrawn(QWidget* content) {
  QRect visible(content->mapToGlobal(QPoint(0, 0)), content->size());
  for (QWidget* up = content->parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QMdiArea*>(up))
      visible &= QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
  visible &= content->screen()->geometry();
  if (visible.width() < 8 || visible.height() < 8) return true;
  const QRect local(content->mapFromGlobal(visible.topLeft()), visible.size());
  const QSize size(16, 16);
  const auto small = [&](const QPixmap& picture) {
    return picture.toImage()
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage shown =
      small(content->screen()->grabWindow(0, visible.x(), visible.y(), visible.width(), visible.height()));
  const QImage drawn = small(content->grab(local));
  int differing = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60)
        ++differing;
    }
  if (tracing()) qInfo() << "tour: differing" << differing << "of" << size.width() * size.height();

  return differing * 4 <= size.width() * size.height();
}

// The table class behind a grid's server, or null (an in-memory list).
const data::TableClass* tableClassOf(const xbase::Navigator* server) {
  return dynamic_cast<const data::TableClass*>(server);
}

// The headings the windows give a field column in place of its field spec's
// caption, as their windows' descriptions name them: table class and field.
const QMultiHash<QString, QString>& namedHeadings() {
  static const QMultiHash<QString, QString> headings{
      {QStringLiteral("DOCUMENTI.WEBURL"), QStringLiteral("Web URL:")},
      {QStringLiteral("DBGRUPPODOCUM.CODICEGR"), texts::text(1392)},
      {QStringLiteral("DBGRUPPODOCUM.GRUPPODOC"), texts::text(1093)},
      {QStringLiteral("DBUTENTI.CODICE"), texts::text(1035)},
      {QStringLiteral("DBUTENTI.UTENTE"), texts::text(1267)},
      {QStringLiteral("DBUTENTI.UTENTE"), texts::text(1300)},
      {QStringLiteral("DBGRUPPIUTENTI.CODICE"), texts::text(1319)},
      {QStringLiteral("DBGRUPPIUTENTI.DESCRIZ"), texts::text(1303)},
      {QStringLiteral("DBNOMI.NOME"), texts::text(1171)},
  };
  return headings;
}

// Every heading of a grid column over a table's field is the heading its
// field spec gives, or the one its window names instead; never the bare
// field name where the field spec has a caption.
QStringList headingProblems(QWidget* content) {
  QStringList problems;
  for (MYBBROWSER* grid : content->findChildren<MYBBROWSER*>()) {
    const ui::NavigatorTableModel* model = grid->gridModel();
    const data::TableClass* table = model ? tableClassOf(model->server()) : nullptr;
    if (!table) continue;
    for (const ui::GridColumn& column : model->columns()) {
      if (column.SYMFIELDMODE() != ui::GridColumn::FieldMode::Field) continue;
      if (!table->fieldSpec(column.name)) continue;
      const QString fieldHeading = table->fieldCaption(table->fieldPos(column.name));
      const QString key = table->NAME() + QLatin1Char('.') + column.name;
      if (column.caption == fieldHeading || namedHeadings().contains(key, column.caption)) continue;
      problems << QStringLiteral("grid %1 heads %2 \"%3\", its field's caption is \"%4\"")
                      .arg(grid->objectName(), key, column.caption, fieldHeading);
    }
  }
  return problems;
}

// What the window asks its frame for beyond a dialog's title and close:
// minimize and maximize buttons. (Openbox gives every dialog a minimize
// button whatever it asks, and a maximize button to one that can be resized;
// window managers that follow a window's frame hints show neither.)
QStringList minMaxAskedFor(const QWidget* window) {
  QStringList asked;
  if (window->windowFlags() & Qt::WindowMinimizeButtonHint) asked << QStringLiteral("minimize");
  if (window->windowFlags() & Qt::WindowMaximizeButtonHint) asked << QStringLiteral("maximize");
  return asked;
}

// A dialog or box, captioned or not: centred over the window it belongs to,
// moved only as far as the screen's area needs, and framed as a dialog (no
// minimize or maximize). Pop-ups placed beside their edit are no dialogs,
// nor is a window of its own that is a dialog to the window manager only
// (an owned normal window: a document form over the main window).
QStringList dialogProblems(QWidget* window) {
  QStringList problems;
  if (!window->isWindow() || window->windowType() != Qt::Dialog ||
      window->windowFlags().testFlag(Qt::FramelessWindowHint))
    return problems;
  if (ui::ownedNormalWindow(window) && !qobject_cast<QDialog*>(window)) return problems;
  QWidget* owner = ui::ownerWindow(window);
  if (!owner) return problems;  // a program's main dialog
  if (const QStringList asked = minMaxAskedFor(window); !asked.isEmpty())
    problems << QStringLiteral("its frame has a %1 button").arg(asked.join(QStringLiteral(" and ")));
  const QScreen* screen = window->screen();
  if (!screen) return problems;
  // Client areas, as the frames around them are drawn a little apart by the
  // window manager.
  QRect frame, wanted;
  const auto centred = [&] {
    frame = window->geometry();
    // The room the client area has when the frame must stay on the screen.
    const QRect area = screen->availableGeometry().marginsRemoved(
        window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins());
    wanted = QRect(QPoint(), frame.size());
    wanted.moveCenter(owner->geometry().center());
    wanted.moveLeft(
        std::clamp(wanted.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    wanted.moveTop(
        std::clamp(wanted.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    constexpr int kSlack = 16;  // rounding, a title bar's difference
    return frame.width() > 1 && (frame.topLeft() - wanted.topLeft()).manhattanLength() <= kSlack;
  };
  // Its true size and place once the window manager has mapped and framed
  // it, which a busy machine does later.
  QElapsedTimer waited;
  waited.start();
  while (!centred() && waited.elapsed() < kDesktopWaitMs) QTest::qWait(50);
  if (!centred())
    problems << QStringLiteral("opens at %1,%2 (%3x%4), not centred over %5 (%6,%7)")
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(captionOf(owner))
                    .arg(wanted.x())
                    .arg(wanted.y());
  return problems;
}

// A maximized window's grids take the room the window gives them: beyond a
// grid and the controls beside or below it, nothing but a margin is left.
QStringList fillProblems(QWidget* window) {
  QStringList problems;
  auto* child = qobject_cast<QMdiSubWindow*>(window);
  if (!child || !child->isMaximized() || !child->widget()) return problems;
  QWidget* content = child->widget();
  const auto placed = [content](const QWidget* widget) {
    return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
  };
  constexpr int kMargin = 40;  // a design's own margins
  for (MYBBROWSER* grid : content->findChildren<MYBBROWSER*>()) {
    if (!grid->isVisible()) continue;
    const QRect own = placed(grid);
    int right = own.right(), bottom = own.bottom();
    for (QWidget* other : content->findChildren<QWidget*>()) {
      if (!other->isVisible() || other->isWindow() || other == grid || grid->isAncestorOf(other) ||
          other->isAncestorOf(grid))
        continue;
      const QRect box = placed(other);
      if (box.left() >= own.right() - kMargin && box.top() <= own.bottom() && box.bottom() >= own.top())
        right = std::max(right, box.right());
      if (box.top() >= own.bottom() - kMargin && box.left() <= own.right() && box.right() >= own.left())
        bottom = std::max(bottom, box.bottom());
    }
    const int spareWidth = content->width() - 1 - right;
    const int spareHeight = content->height() - 1 - bottom;
    if (spareWidth > kMargin || spareHeight > kMargin)
      problems << QStringLiteral("maximized, its grid %1 is %2x%3 and leaves %4x%5 empty beside and below it")
                      .arg(grid->objectName())
                      .arg(grid->width())
                      .arg(grid->height())
                      .arg(spareWidth)
                      .arg(spareHeight);
  }
  return problems;
}

}  // namespace

QStringList problemsOf(const Stop& stop) {
  QStringList problems;
  QWidget* window = stop.window;
  const auto say = [&](const QString& what) {
    problems << stop.step + QStringLiteral(": ") + captionOf(window) + QStringLiteral(": ") + what;
  };
  if (!window || !window->isVisible()) {
    problems << stop.step + QStringLiteral(": the window is not shown");
    return problems;
  }
  // The content: the MDI child's widget, or the window itself.
  auto* child = qobject_cast<QMdiSubWindow*>(window);
  QWidget* content = child && child->widget() ? child->widget() : window;
  int shownControls = 0;
  const QRect area = window->rect();
  for (QWidget* control : content->findChildren<QWidget*>()) {
    if (!control->isVisible() || control->isWindow()) continue;
    if (!control->updatesEnabled()) {
      say(QStringLiteral("%1 paints nothing (updates off)").arg(control->objectName()));
      break;
    }
    ++shownControls;
    // Inside a scrolled view the content may lie beyond the view.
    bool scrolled = false;
    for (QWidget* up = control->parentWidget(); up && up != content && !scrolled; up = up->parentWidget())
      scrolled = qobject_cast<QAbstractScrollArea*>(up) != nullptr;
    if (scrolled) continue;
    const QRect placed(control->mapTo(window, QPoint(0, 0)), control->size());
    if (!area.adjusted(-1, -1, 1, 1).contains(placed) && placed.width() > 1 && placed.height() > 1)
      say(QStringLiteral("control %1 (%2) lies outside the window")
              .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className())));
  }
  if (shownControls == 0 && !qobject_cast<QMessageBox*>(window)) say(QStringLiteral("shows no control"));
  // A child window larger than its client area can be scrolled into view.
  if (QMdiArea* area = child ? child->mdiArea() : nullptr) {
    const bool wider = child->geometry().right() > area->viewport()->width() || child->x() < 0;
    const bool taller = child->geometry().bottom() > area->viewport()->height() || child->y() < 0;
    if ((wider && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) ||
        (taller && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff))
      say(QStringLiteral("part of it lies beyond the client area, out of reach"));
  }
  // What the screen shows of it: not one colour.
  QImage picture;
  if (desktopRunning) {
    const QPoint corner = content->mapToGlobal(QPoint(0, 0));
    picture = window->screen()
                  ->grabWindow(0, corner.x(), corner.y(), content->width(), content->height())
                  .toImage();
  } else {
    picture = content->grab().toImage();
  }
  if (!picture.isNull()) {
    const QImage small = picture.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
      for (int x = 0; x < small.width(); ++x) colours.insert(small.pixel(x, y));
    if (colours.size() <= 2) say(QStringLiteral("blank (%1 colours)").arg(colours.size()));
  }
  // On the desktop the screen shows what the window draws (not what lay
  // there before), as far as its client area lets it be seen.
  if (desktopRunning && !shownAsDrawn(content)) {
    // A paint still on its way, later on a busy machine.
    QElapsedTimer waited;
    waited.start();
    do QTest::qWait(50);
    while (!shownAsDrawn(content) && waited.elapsed() < kDesktopWaitMs);
    if (!shownAsDrawn(content)) say(QStringLiteral("the screen does not show what it draws"));
  }
  for (const QString& problem : headingProblems(content) + fillProblems(window)) say(problem);
  if (window->isWindow()) {
    // Above its owner: transient for a window of the program.
    const QWindow* handle = window->windowHandle();
    if (stop.owner && (!handle || !handle->transientParent())) {
      say(QStringLiteral("belongs to no window (not transient)"));
    } else if (stop.owner && desktopRunning &&
               transientFor(window->winId()) != handle->transientParent()->winId()) {
      // Else the window manager lets the owner rise above it.
      say(QStringLiteral("the window manager is not told the window it belongs to (WM_TRANSIENT_FOR)"));
    }
    if (handle && ShutOut::watch().contains(handle)) say(QStringLiteral("shut out by a modal window"));
    // On the screen with its title bar.
    if (window->screen() && !window->isMaximized()) {
      const QRect screen = window->screen()->availableGeometry();
      // The window manager places and frames a window a moment after it shows.
      QElapsedTimer waited;
      waited.start();
      while (!screen.contains(window->frameGeometry()) && waited.elapsed() < kDesktopWaitMs) QTest::qWait(50);
      if (!screen.contains(window->frameGeometry()))
        say(QStringLiteral("frame %1,%2 %3x%4 outside the screen's area")
                .arg(window->frameGeometry().x())
                .arg(window->frameGeometry().y())
                .arg(window->frameGeometry().width())
                .arg(window->frameGeometry().height()));
    }
    for (const QString& problem : dialogProblems(window)) say(problem);
  }
  return problems;
}

void forEachHiddenTabPage(QWidget* content, const std::function<void(const QString& tab)>& check) {
  const auto settled = [] {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  for (TABCONTROLPLUS* tabs : content->findChildren<TABCONTROLPLUS*>()) {
    if (!tabs->isVisible()) continue;
    QWidget* shown = tabs->GETTABPAGE(tabs->CURRENTPAGEINDEX());
    for (int number = 1; number <= tabs->TABCOUNT(); ++number) {
      QPointer<QWidget> page = tabs->GETTABPAGE(number);
      if (!page || page == shown) continue;
      if (shown) shown->hide();
      page->show();
      settled();
      check(tabs->tabBar()->tabText(number - 1));
      if (page) page->hide();
      if (shown) shown->show();
      settled();
    }
  }
  for (QTabWidget* tabs : content->findChildren<QTabWidget*>()) {
    if (!tabs->isVisible()) continue;
    const int shown = tabs->currentIndex();
    const QSignalBlocker quiet(tabs);
    for (int index = 0; index < tabs->count(); ++index) {
      if (index == shown) continue;
      tabs->setCurrentIndex(index);
      settled();
      check(tabs->tabText(index));
    }
    tabs->setCurrentIndex(shown);
    settled();
  }
}

namespace {

class Runner {
 public:
  Runner(QWidget* main, const Visitor& visit, Report& report) : main_(main), visit_(visit), report_(report) {
    ShutOut::watch();
    // Modal windows are met while the command that opened them waits.
    modals_.setInterval(40);
    QObject::connect(&modals_, &QTimer::timeout, [this] { meetModal(); });
    modals_.start();
  }

  void run(const QList<Step>& steps, const QString& prefix, QWidget* opener) {
    for (const Step& step : steps) {
      if (!alive(main_)) {
        report_.problems << prefix + step.name + QStringLiteral(": the program's main window is gone");
        return;
      }
      runOne(step, prefix + step.name, opener);
    }
  }

 private:
  struct Current {
    const Step* step;
    QString name;
    QWidget* opener;
    QSet<QWidget*> before;  // the windows shown before the step ran
  };

  void visitWindow(const QString& name, QWidget* window, bool modal, QWidget* opener) {
    meet(Stop{name, window, modal, opener}, visit_, report_);
  }

  void meetModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == main_ || seen_.contains(modal) || current_.isEmpty()) return;
    const Current at = current_.last();
    if (at.before.contains(modal)) return;
    remember(modal);
    ++modalsMet_;
    QPointer<QWidget> guard(modal);
    visitWindow(at.name, modal, true, at.opener);
    // A box that asks whether to leave the window being left says yes; the
    // tour edits nothing, so the question itself is a fault.
    if (!leaving_.isEmpty()) {
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->buttons().size() > 1)
        report_.problems << at.name + QStringLiteral(": leaving ") + leaving_.last() +
                                QStringLiteral(" asks \"") + box->text() +
                                QStringLiteral("\" though nothing was edited");
      if (guard) closeWindow(guard, true);
      return;
    }
    if (guard && at.step->within) {
      const QList<Step> inside = at.step->within(modal);
      run(inside, at.name + QLatin1Char('/'), modal);
    }
    if (guard) leave(guard);
  }

  void leave(QWidget* window) {
    leaving_.append(captionOf(window));
    closeWindow(window);
    leaving_.removeLast();
  }

  void runOne(const Step& step, const QString& name, QWidget* opener) {
    QSet<QWidget*> known;
    for (const auto& window : shownWindows(main_)) known.insert(window);
    current_.append({&step, name, opener, known});
    if (tracing()) qInfo().noquote() << "tour: step" << name;
    const int metBefore = modalsMet_;
    // A step run inside a modal window waits in that window's visit, where
    // the runner's own watch cannot fire again: a step that must ask
    // watches with a timer of its own.
    QTimer watch;
    if (step.mustAsk) {
      watch.setInterval(40);
      QObject::connect(&watch, &QTimer::timeout, [this] { meetModal(); });
      watch.start();
    }
    step.run();
    settle(desktopRunning ? 120 : 10);
    if (step.mustAsk && modalsMet_ == metBefore)
      report_.problems << name + QStringLiteral(": printed with no printer, and no file dialog nor box came");
    // Then the windows it left open.
    for (const QPointer<QWidget>& window : shownWindows(main_)) {
      if (!window || known.contains(window) || seen_.contains(window)) continue;
      known.insert(window);
      remember(window);
      visitWindow(name, window, false, opener);
      if (step.within && window) {
        run(step.within(window), name + QLatin1Char('/'), window);
        // Still above the main window after its own windows have gone.
        checkAbove(name, window);
      }
      if (!window) continue;
      leave(window);
      settle(desktopRunning ? 60 : 0);
      if (window && window->isVisible())
        report_.problems << name + QStringLiteral(": ") + captionOf(window) +
                                QStringLiteral(" did not close");
    }
    current_.removeLast();
    settle();
    if (!alive(main_)) report_.problems << name + QStringLiteral(": the program ended");
  }

  // A window met once is not met again; its address may serve a new one.
  void remember(QWidget* window) {
    seen_.insert(window);
    QObject::connect(window, &QObject::destroyed, &modals_, [this, window] { seen_.remove(window); });
  }

  void checkAbove(const QString& name, QWidget* window) {
    if (!desktopRunning || !window || !window->isWindow() || !main_) return;
    settle(150);
    const QList<unsigned long> order = stackingOrder();
    const int own = order.indexOf(static_cast<unsigned long>(window->winId()));
    const int below = order.indexOf(static_cast<unsigned long>(main_->winId()));
    if (own >= 0 && below >= 0 && own < below)
      report_.problems << name + QStringLiteral(": ") + captionOf(window) +
                              QStringLiteral(" sank below the main window");
  }

  QPointer<QWidget> main_;
  const Visitor& visit_;
  Report& report_;
  QTimer modals_;
  QSet<QWidget*> seen_;
  QList<Current> current_;
  QStringList leaving_;  // the captions of the windows being left
  int modalsMet_ = 0;
};

}  // namespace

void runSteps(QWidget* main, const QList<Step>& steps, const Visitor& visit, Report& report,
              const QString& prefix) {
  Runner(main, visit, report).run(steps, prefix, main);
}

QList<Step> actionSteps(QMenu* menu, const QString& path, const QStringList& skipped) {
  QList<Step> steps;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isEnabled()) continue;
    const QString name = path + QLatin1Char('/') + action->text().remove(QLatin1Char('&'));
    if (QMenu* sub = action->menu()) {
      steps += actionSteps(sub, name, skipped);
      continue;
    }
    if (skipped.contains(action->objectName())) continue;
    steps << Step{name, [action = QPointer<QAction>(action)] {
                    if (action) action->trigger();
                  }};
  }
  return steps;
}

QList<Step> menuSteps(QMainWindow* main, const QStringList& skipped) {
  QList<Step> steps;
  if (QMenuBar* bar = main->menuBar()) {
    for (QAction* action : bar->actions()) {
      if (!action->isEnabled() || action->isSeparator()) continue;
      if (QMenu* menu = action->menu()) {
        steps += actionSteps(menu, action->text().remove(QLatin1Char('&')), skipped);
      } else if (!skipped.contains(action->objectName())) {
        steps << Step{action->text().remove(QLatin1Char('&')), [action = QPointer<QAction>(action)] {
                        if (action) action->trigger();
                      }};
      }
    }
  }
  for (QToolBar* toolbar : main->findChildren<QToolBar*>()) {
    int number = 0;
    for (QAction* action : toolbar->actions()) {
      ++number;
      if (action->isSeparator() || !action->isEnabled()) continue;
      const QString tip = action->toolTip().isEmpty() ? QString::number(number) : action->toolTip();
      steps << Step{QStringLiteral("Toolbar/") + tip, [action = QPointer<QAction>(action)] {
                      if (action) action->trigger();
                    }};
    }
  }
  return steps;
}

// --- the desktop

namespace {

std::vector<pid_t> desktopProcesses;

// The desktop's programs end with the test, even when it is killed (a
// timeout): an X server left behind would outlive the run.
pid_t spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The window manager has taken the screen when it names itself on the root.
bool windowManagerRunning() {
  FILE* pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
  if (!pipe) return false;
  char line[256] = {};
  const bool named = fgets(line, sizeof line, pipe) && std::strstr(line, "window id");
  pclose(pipe);
  return named;
}

void stopDesktop() {
  for (auto it = desktopProcesses.rbegin(); it != desktopProcesses.rend(); ++it) {
    ::kill(*it, SIGTERM);
    ::waitpid(*it, nullptr, 0);
  }
  desktopProcesses.clear();
}

// Xvfb on a free display (it names the display itself), openbox over it.
bool startDesktop() {
  if (qEnvironmentVariableIsSet("ORLIX_TOUR_OFFSCREEN") || !onPath("Xvfb")) return false;
  int names[2];
  if (::pipe(names) != 0) return false;
  const pid_t server = spawn(
      {"Xvfb", "-displayfd", std::to_string(names[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
  ::close(names[1]);
  std::string display;
  char c;
  while (server > 0 && ::read(names[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(names[0]);
  if (server <= 0 || display.empty()) {
    if (server > 0) ::kill(server, SIGTERM);
    return false;
  }
  desktopProcesses.push_back(server);
  setenv("DISPLAY", (":" + display).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (onPath("openbox")) {
    if (const pid_t manager = spawn({"openbox", "--sm-disable"}); manager > 0) {
      desktopProcesses.push_back(manager);
      for (int i = 0; i < 100 && !windowManagerRunning(); ++i) ::usleep(50000);
    }
  }
  return true;
}

}  // namespace

int desktopMain(int argc, char** argv, const char* platformTheme) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  // A private runtime folder: no test meets a running program's lock files.
  QTemporaryDir runtimeDir;
  QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
  // Nor does it leave anything in the user's own folders (settings, data such as the CD folder).
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString folder = runtimeDir.path() + QLatin1Char('/') + QString::fromLatin1(variable);
    QDir().mkpath(folder);
    setenv(variable, folder.toLocal8Bit().constData(), 1);
  }
  // No scanner: SANE loads no backend.
  const QString sane = runtimeDir.path() + QStringLiteral("/sane");
  QDir().mkpath(sane);
  QFile(sane + QStringLiteral("/dll.conf")).open(QIODevice::WriteOnly);
  setenv("SANE_CONFIG_DIR", sane.toLocal8Bit().constData(), 1);
  desktopRunning = !listing && startDesktop();
  if (!desktopRunning) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (desktopRunning && platformTheme) setenv("QT_QPA_PLATFORMTHEME", platformTheme, 1);
  testing::InitGoogleTest(&argc, argv);
  testsupport::failTestsOnQtWarnings();
  int result = 0;
  {
    // As the three programs' mains do.
    xbase::locks::claimLockWaitSignal();
    messages::useQtsOwnEventLoopAndDialogs();
    QApplication application(argc, argv);
    ui::useDialogFonts();
    result = RUN_ALL_TESTS();
  }
  stopDesktop();
  return result;
}

// --- the programs

namespace {

using Row = std::map<QString, xbase::Value>;

constexpr char kAdministratorPassword[] = "AMMINISTRA";

void writeTable(const QString& folder, const char* className, const std::vector<Row>& rows) {
  const auto* description = data::findTableDescription(QString::fromLatin1(className));
  ASSERT_NE(description, nullptr) << className;
  const QString file = folder + QString::fromLatin1(description->fileName);
  ASSERT_TRUE(xbase::Table::create(file, data::structureOf(*description), true).ok()) << className;
  xbase::Table table;
  ASSERT_TRUE(table.open(file, {.shared = false, .readOnly = false}).ok());
  for (const Row& row : rows) {
    ASSERT_TRUE(table.append().ok());
    for (const auto& [field, value] : row)
      ASSERT_TRUE(table.fieldPut(field, value).ok()) << field.toStdString();
    if (QString::fromLatin1(className) == QLatin1String("DBUTENTI"))
      ASSERT_TRUE(
          data::storeUserPassword(table, QStringLiteral("segreta"), crypto::PasswordHashLimits::minimal())
              .ok());
    ASSERT_TRUE(table.commit().ok());
  }
  ASSERT_TRUE(table.close().ok());
}

class NoQuestions : public data::MaintenanceFeedback {
 public:
  data::FailureReply askAbortRetryIgnore(const QString&, const QString&) override {
    return data::FailureReply::Ignore;
  }
};

QImage pagePicture(int number) {
  QImage image(600, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Pagina %1").arg(number));
  painter.drawRect(image.rect().adjusted(20, 20, -20, -20));
  return image;
}

// The tables of an archive with its documents, in `data`.
void makeArchive(const QString& data, const QString& cipherKey, bool firstLogon) {
  QDir().mkpath(data + QStringLiteral("imm"));
  QDir().mkpath(data + QStringLiteral("file"));
  for (const auto& table : data::tableDescriptions()) writeTable(data, table.className, {});
  const auto document = [](const char* code, const char* type, const char* title) {
    return Row{{"CODICE", code},   {"TIPODOC", type},      {"DATADOC", xbase::Date::fromYmd(2025, 6, 1)},
               {"OGGETTO", title}, {"SOGGETTO", "CLI001"}, {"UTENTE", "SUP"},
               {"SECURITY", "1"}};
  };
  writeTable(data, "DOCUMENTI",
             {document("0000000001", "AAAFOR", "Ordine cancelleria"),
              document("0000000002", "BBBCLI", "Fattura carta fornitura")});
  writeTable(data, "IMMAGINI",
             {{{"CODICE", "0000000001"}, {"NOMEFILE", "00000001.JPG"}, {"NUMPAGINA", "1"}},
              {{"CODICE", "0000000001"}, {"NOMEFILE", "00000002.JPG"}, {"NUMPAGINA", "2"}},
              {{"CODICE", "0000000002"}, {"NOMEFILE", "00000003.JPG"}, {"NUMPAGINA", "1"}}});
  writeTable(
      data, "CONTATORI",
      {{{"DOCUMENTO", 2.0},
        {"IMMAGINE", 3.0},
        {"GRUPPDOC", 0.0},
        {"PASSADMIN",
         firstLogon ? QString() : crypto::Crypt(QString::fromLatin1(kAdministratorPassword), cipherKey)},
        {"PASS1", crypto::Crypt(QStringLiteral("1LIVELLO"), cipherKey)}}});
  writeTable(data, "DBSOGGETTI",
             {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}, {"CLIENTE", true}}});
  writeTable(data, "DBNOMI", {{{"NOME", "fornitura"}}, {{"NOME", "carta"}}});
  writeTable(data, "DBGRUPPI",
             {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}});
  writeTable(data, "DBGRUPPI1",
             {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}},
              {{"GRUPPO", "BBB"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}}});
  writeTable(data, "DBGRUPPI2",
             {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}});
  writeTable(data, "DBUTENTI", {{{"CODICE", "ROS"}, {"UTENTE", "Rossi Anna"}}});
  writeTable(data, "DBLOGFILE",
             {{{"NDOC", "LOGIN"},
               {"UTENTE", "ROS"},
               {"ORA", "10:00:00"},
               {"TESTO", "Login fallito! Ma la password era giusta"}}});
  for (int page = 1; page <= 3; ++page) {
    const QString plain = data + QStringLiteral("plain.jpg");
    ASSERT_TRUE(pagePicture(page).save(plain, "JPEG"));
    const auto done =
        crypto::cipherArchiveFile(crypto::CipherDirection::Encrypt, plain,
                                  data + QStringLiteral("imm/%1.JPG").arg(page, 8, 10, QLatin1Char('0')),
                                  QString::fromLatin1(kAdministratorPassword));
    ASSERT_TRUE(done.ok) << done.error.toStdString();
    QFile::remove(plain);
  }
  ASSERT_TRUE(data::installDefaultReports(data).isEmpty());
  NoQuestions feedback;
  for (const auto& list : data::rebuildLists()) ASSERT_TRUE(data::CREAINDICICDX(feedback, list, data).ok());
  xbase::settings().defaultFolder = data;
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->S_BUILD());
}

// Programs the tour must not really start: the desktop's opener and mailer.
class QuietDesktop {
 public:
  QuietDesktop()
      : open_(folder_.path(), QStringLiteral("xdg-open")),
        mail_(folder_.path(), QStringLiteral("xdg-email")),
        path_("PATH", folder_.path().toLocal8Bit() + ':' + qgetenv("PATH")) {}

 private:
  QTemporaryDir folder_;
  testsupport::StubProgram open_, mail_;
  testsupport::ScopedEnvironment path_;
};

QAbstractButton* buttonNamed(QWidget* window, const QString& text) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->isEnabled() &&
        (button->text().remove(QLatin1Char('&')) == text || button->toolTip() == text))
      return button;
  return nullptr;
}

Step clickStep(const QString& text, QPointer<QWidget> window) {
  return Step{text, [window, text] {
                if (!window) return;
                if (QAbstractButton* button = buttonNamed(window, text)) button->click();
              }};
}

// Runs a program's event loop while `drive` runs; the loop must end by
// itself within the time given once drive asked for the end.
// What a tour changes for the whole process is put back as it ends, however
// it ends: the engine's settings (the viewer opens every table read-only),
// the program state and the application's name. The next tour in the
// process starts from what the first found.
class KeptProcessSettings {
 public:
  KeptProcessSettings() : engine_(xbase::settings()), name_(QCoreApplication::applicationName()) {
    programState().reset();
  }
  ~KeptProcessSettings() {
    programState().reset();
    xbase::settings() = engine_;
    QCoreApplication::setApplicationName(name_);
  }
  KeptProcessSettings(const KeptProcessSettings&) = delete;
  KeptProcessSettings& operator=(const KeptProcessSettings&) = delete;

 private:
  const xbase::RuntimeSettings engine_;
  const QString name_;
};

struct LoopGuard {
  QTimer watchdog;
  bool fired = false;
  explicit LoopGuard(int ms) {
    watchdog.setSingleShot(true);
    watchdog.setInterval(ms);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      fired = true;
      for (QWidget* window : QApplication::topLevelWidgets()) window->close();
      QCoreApplication::exit(99);
    });
  }
};

}  // namespace

MainArchive::MainArchive(bool firstLogon) {
  const QString program = programFolder();
  QDir().mkpath(program);
  const QString ini = orlixini::path(program);
  orlixini::write(orlixini::DBFDirectory, dataFolder(), ini);
  orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), ini);
  orlixini::write(orlixini::TIPOFDAY, QStringLiteral("No"), ini);
  makeArchive(dataFolder(), programState().archivePasswordKey(), firstLogon);
  programState().reset();
}
MainArchive::~MainArchive() {
  programState().reset();
  xbase::settings().defaultFolder.clear();
}
QString MainArchive::programFolder() const {
  return dir_.path() + QStringLiteral("/program/");
}
QString MainArchive::dataFolder() const {
  return dir_.path() + QStringLiteral("/OrlixData/");
}

namespace {

// Inside a window that prints (the page printing, the page viewer, a
// list's preview): its print. With no printer it must ask for the file it
// writes or tell the user; the tour turns the dialog down.
QList<Step> insidePrinting(QWidget* window) {
  const bool noPrinter = pages::noPrinter();
  QPointer<QWidget> guard(window);
  if (auto* printing = qobject_cast<DWPRINTDOCUMENTS*>(window)) {
    QPointer<DWPRINTDOCUMENTS> dialog(printing);
    return {Step{QStringLiteral("Stampa (print)"),
                 [dialog] {
                   if (dialog) dialog->STAMPA();
                 },
                 {},
                 noPrinter}};
  }
  if (auto* zoom = window->findChild<ZOOMWINDOW*>()) {
    // A page that shows no image (it cannot be read) has nothing to print.
    QPointer<ZOOMWINDOW> viewer(zoom);
    return {Step{QStringLiteral("Stampa (print)"),
                 [viewer] {
                   if (viewer) viewer->BUTTONSTAMPA();
                 },
                 {},
                 noPrinter && zoom->TWAINIMG->ISVALID()}};
  }
  if (qobject_cast<QPrintPreviewDialog*>(window)) {
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    return {Step{QStringLiteral("Stampa (print)"),
                 [guard, print] {
                   if (!guard) return;
                   for (QAction* action : guard->findChildren<QAction*>())
                     if (action->text() == print) return action->trigger();
                 },
                 {},
                 noPrinter}};
  }
  return {};
}

// Inside a document's card or form: its print and its page viewer, each
// printing.
QList<Step> insideCard(QWidget* window) {
  if (!QString::fromLatin1(window->metaObject()->className()).endsWith(QLatin1String("ARCHEDITWINDOW")))
    return insidePrinting(window);
  QList<Step> steps{clickStep(QStringLiteral("Stampa"), window),
                    clickStep(QStringLiteral("Zoom immagine"), window),
                    clickStep(QStringLiteral("Scansione immagine di un nuovo Documento"), window)};
  steps[0].within = insidePrinting;
  steps[1].within = insidePrinting;
  return steps;
}

// Every command of the explorer's menus (the list's and the tree's), the
// cards they open with their print and page viewer.
QList<Step> explorerSteps(QWidget* explorer) {
  QList<Step> steps;
  if (!explorer) return steps;
  for (QMenu* menu : explorer->findChildren<QMenu*>()) {
    const QString name = menu->objectName();
    if (name != QLatin1String("VISUALIZZADOCUMENTI") && name != QLatin1String("POPUPDOCEXPLORER")) continue;
    // The tree's commands work on a category: its first one.
    if (name == QLatin1String("POPUPDOCEXPLORER"))
      steps << Step{QStringLiteral("Archiviazione e Ricerca/a category chosen"),
                    [explorer = QPointer<QWidget>(explorer)] {
                      auto* tree = explorer ? explorer->findChild<QTreeWidget*>() : nullptr;
                      QTreeWidgetItem* root = tree ? tree->topLevelItem(0) : nullptr;
                      if (root && root->childCount() > 0) tree->setCurrentItem(root->child(0));
                    }};
    for (Step step : actionSteps(menu, QStringLiteral("Archiviazione e Ricerca/") + name)) {
      step.within = insideCard;
      steps << step;
    }
  }
  return steps;
}

// The step of one command of the main window, by its action's object name.
QList<Step> commandSteps(QMainWindow* main, const QStringList& commands) {
  QList<Step> steps;
  for (const QString& command : commands)
    for (QAction* action : main->findChildren<QAction*>())
      if (action->objectName() == command && action->isEnabled())
        steps << Step{action->text().remove(QLatin1Char('&')), [action = QPointer<QAction>(action)] {
                        if (action) action->trigger();
                      }};
  return steps;
}

}  // namespace

Report runOrlixDoc(const MainArchive& archive, User user, const std::function<void(QMainWindow* main)>& work,
                   const std::function<void(QWidget* modal)>& answer) {
  Report report;
  static const bool registered = [] {
    pages::registerPageWindows();
    archive::registerArchiveWindows();
    users::registerUserWindows();
    return true;
  }();
  (void)registered;
  const KeptProcessSettings kept;
  QCoreApplication::setApplicationName(QStringLiteral("OrlixDoc"));
  QuietDesktop quiet;
  bool loggedOn = false, worked = false;
  LoopGuard guard(100000);
  QTimer driver;
  driver.setInterval(30);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!loggedOn) {
      if (auto* logon = qobject_cast<LOGONDIALOG*>(modal)) {
        if (user == User::LevelOne) {
          logon->UTENTE->setCurrentIndex(logon->UTENTE->findData(QStringLiteral("ROS")));
          logon->LISTBOXSELECT();
          logon->PASSWORD->setText(QStringLiteral("LIVELLO"));
          logon->PASSPERSONALE->setText(QStringLiteral("segreta"));
        } else {
          logon->PASSWORD->setText(QString::fromLatin1(kAdministratorPassword));
          logon->PASSWORD1->setText(QString::fromLatin1(kAdministratorPassword));  // a first logon's
        }
        loggedOn = true;
        // From the event loop, so that this timer meets the boxes it shows.
        QTimer::singleShot(0, logon, [logon] { logon->OKBUTTON(); });
      } else if (modal && tracing()) {
        qInfo() << "tour: before the logon:" << modal << modal->windowTitle();
      }
      return;
    }
    if (modal && answer && !worked) return answer(modal);
    MAINWINDOW* main = MAINWINDOW::SYSOBJECT();
    if (worked || !main || modal) return;
    worked = true;
    driver.stop();
    work(main);
    if (MAINWINDOW* still = MAINWINDOW::SYSOBJECT())
      QTimer::singleShot(0, still, [still] { still->close(); });
    guard.watchdog.start(20000);
  });
  driver.start();
  guard.watchdog.start();
  const int code = APPSTART(*qApp, archive.programFolder());
  report.ended = worked && !guard.fired;
  if (!worked) report.problems << QStringLiteral("OrlixDoc: the logon never came (code %1)").arg(code);
  settle();
  return report;
}

Report tourOrlixDoc(const MainArchive& archive, const OrlixDocOptions& options, const Visitor& visit) {
  Report report;
  const Report run = runOrlixDoc(archive, options.user, [&](QMainWindow* main) {
    const QString who = options.user == User::Administrator ? QStringLiteral("SUP") : QStringLiteral("ROS");
    const QString prefix =
        QStringLiteral("OrlixDoc(%1%2)/")
            .arg(who, options.maximizeExplorer ? QStringLiteral(", maximized") : QString());
    // The explorer first, maximized when asked, then every command beside it.
    const auto openExplorer = [&] {
      QPointer<DOCUMENTIEXPLORER> explorer = archive::openDocumentExplorer(main);
      if (!explorer) {
        report.problems << prefix + QStringLiteral("the explorer did not open");
        return explorer;
      }
      if (options.maximizeExplorer) explorer->showMaximized();
      settle(50);
      return explorer;
    };
    meet(Stop{prefix + QStringLiteral("main window"), main}, visit, report);
    QPointer<DOCUMENTIEXPLORER> explorer = openExplorer();
    if (explorer)
      meet(Stop{prefix + QStringLiteral("Archiviazione e Ricerca"), explorer, false, main}, visit, report);
    // These close every window of the station first (the change of archive
    // closes the lookups, the maintenance needs the tables to itself): they
    // come after the explorer closed.
    const QStringList alone{QStringLiteral("UPGRADEFILE"), QStringLiteral("CREACD"),
                            QStringLiteral("CHANGEDATADIRECTORY"), QStringLiteral("CREA_INDICI")};
    QList<Step> steps = menuSteps(main, alone) + explorerSteps(explorer);
    // A maximized explorer hands its state to the window opened beside it:
    // it is maximized again before each command.
    if (options.maximizeExplorer)
      for (Step& step : steps)
        step.run = [run = step.run, explorer] {
          if (explorer && !explorer->isMaximized()) {
            explorer->showMaximized();
            settle(30);
          }
          run();
        };
    runSteps(main, steps, visit, report, prefix);
    if (explorer) explorer->close();
    settle(50);
    runSteps(main, commandSteps(main, alone), visit, report, prefix);
    // The end: the main window closes with the explorer open.
    if (MAINWINDOW::SYSOBJECT()) explorer = openExplorer();
  });
  report.problems << run.problems;
  report.ended = run.ended;
  return report;
}

ViewerDisc::ViewerDisc() {
  const QString program = programFolder();
  QDir().mkpath(program);
  const QString data = program + QStringLiteral("OrlixData/");
  testsupport::writeFile(program + QStringLiteral("ORLIX.INI"),
                         "[DBFPath]\r\nDBFDirectory=" + data.toUtf8() + "\r\n");
  makeArchive(data, programState().archivePasswordKey(), false);
  programState().reset();
}
ViewerDisc::~ViewerDisc() {
  programState().reset();
  xbase::settings().defaultFolder.clear();
}
QString ViewerDisc::programFolder() const {
  return dir_.path() + QStringLiteral("/disc/");
}

Report tourViewer(const ViewerDisc& disc, const Visitor& visit) {
  Report report;
  const KeptProcessSettings kept;
  QCoreApplication::setApplicationName(QStringLiteral("OrlixDocViewer"));
  QuietDesktop quiet;
  LoopGuard guard(100000);
  bool toured = false;
  viewer::ViewerRun run = viewer::startViewer(disc.programFolder(), 0);
  if (!run.window) {
    report.problems << QStringLiteral("OrlixDocViewer: no main window");
    return report;
  }
  QTimer::singleShot(0, [&] {
    toured = true;
    // As a user, the tour waits for the splash screen to go (it stays on top).
    QElapsedTimer waited;
    waited.start();
    while (run.splash && run.splash->isVisible() && waited.elapsed() < 2 * viewer::SPLASHSCREEN::kShownMs)
      QTest::qWait(50);
    QPointer<QMainWindow> main = run.window.get();
    const QString prefix = QStringLiteral("OrlixDocViewer/");
    meet(Stop{prefix + QStringLiteral("main window"), main}, visit, report);
    runSteps(main, menuSteps(main), visit, report, prefix);
    // The explorer's commands and a card with its windows, then the main
    // window closes while a card is open.
    QPointer<QWidget> explorer = viewer::openDocumentExplorer(main);
    Step card{QStringLiteral("Archiviazione e Ricerca/Scheda"), [&] {
                if (auto* window = dynamic_cast<DOCUMENTIEXPLORER*>(explorer.data())) window->BUTTONMOD();
              }};
    card.within = insideCard;
    runSteps(main, explorerSteps(explorer) << card, visit, report, prefix);
    if (auto* window = dynamic_cast<DOCUMENTIEXPLORER*>(explorer.data())) window->BUTTONMOD();
    settle(100);
    if (main) QTimer::singleShot(0, main, [main] { main->close(); });
    guard.watchdog.start(20000);
  });
  guard.watchdog.start();
  QApplication::exec();
  report.ended = toured && !guard.fired;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (tourable(window))
      report.problems << QStringLiteral("OrlixDocViewer: ") + captionOf(window) +
                             QStringLiteral(" still open after the end");
  run.window.reset();
  run.splash.reset();
  settle();
  return report;
}

Report tourPdfImport(const MainArchive& archive, const Visitor& visit) {
  Report report;
  const KeptProcessSettings kept;
  QCoreApplication::setApplicationName(QStringLiteral("OrlixDocPDF"));
  QuietDesktop quiet;
  const QString pdf = archive.programFolder() + QStringLiteral("scansione.pdf");
  {
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("Fattura carta fornitura"));
  }
  LoopGuard guard(100000);
  bool toured = false;
  ui::keepWindowsOnScreen();
  const pdfimport::ImportFolders folders = pdfimport::prepareImport(archive.programFolder());
  pdfimport::MAINDIALOG dialog({pdf}, folders);
  QTimer::singleShot(0, [&] {
    toured = true;
    const QString prefix = QStringLiteral("OrlixDocPDF/");
    QList<Step> steps;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (!button->isVisible() || !button->isEnabled()) continue;
      // Filing and leaving end the program: the tour ends it by its close button.
      if (button == dialog.AGGIUNGIDOCUMENTO_ || button == dialog.ENDDIALOG_) continue;
      const QString name = button->objectName();
      QString text = button->text().isEmpty() ? (button->toolTip().isEmpty() ? name : button->toolTip())
                                              : button->text();
      steps << Step{text.remove(QLatin1Char('&')), [button = QPointer<QPushButton>(button)] {
                      if (button) button->click();
                    }};
    }
    meet(Stop{prefix + QStringLiteral("main window"), &dialog}, visit, report);
    runSteps(&dialog, steps, visit, report, prefix);
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    guard.watchdog.start(20000);
  });
  guard.watchdog.start();
  dialog.exec();
  report.ended = toured && !guard.fired;
  settle();
  return report;
}

}  // namespace tour
