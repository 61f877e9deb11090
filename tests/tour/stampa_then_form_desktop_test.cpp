// The explorer's "Stampa" and then a document form, on the desktop, as a
// user does it with the mouse: a document's row right-clicked, "Stampa"
// picked from its menu, the print box closed through its button, another
// document's row right-clicked and "Modifica Documento" picked. The form
// lists that document's page, the print box is gone and no plain copy is
// left. The user is played by xdotool from a thread of its own, each click
// where the window shows what it aims at; skipped offscreen.

#include "archive/document_fixture.h"
#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "pages/print_documents.h"
#include "services/file_encryption.h"
#include "support/test_support.h"
#include "support/window_tour.h"
#include "ui/framework/seek_browse_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using archivetest::Row;
using namespace std::chrono_literals;

// The shell's own lookup decides: "command -v" exits with 0 only when it finds the name, and its
// output is thrown away. The name goes into the command line as it stands, so it must be a plain
// program name.
bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Where the user is to click next, posted by the window's thread.
class Aim {
 public:
  // There is one slot, not a queue: a second post before the first is taken replaces it, so a step
  // should post only when the earlier click has had its effect.
  void post(QPoint at, int button) {
    QMutexLocker lock(&mutex_);
    next_ = std::make_pair(at, button);
  }
  // Taking empties the slot, so one post gives at most one click; nullopt means nothing is
  // waiting.
  std::optional<std::pair<QPoint, int>> take() {
    QMutexLocker lock(&mutex_);
    return std::exchange(next_, std::nullopt);
  }

 private:
  QMutex mutex_;
  std::optional<std::pair<QPoint, int>> next_;
};

Row document(const char* code, const char* title) {
  return {{"CODICE", code},   {"TIPODOC", "AAA"},
          {"OGGETTO", title}, {"UTENTE", "ROS"},
          {"SECURITY", "1"},  {"SOGGETTO", ""},
          {"WEBURL", ""},     {"FILENAME1", ""},
          {"PATHDBF", ""},    {"DATADOC", xbase::Date::fromYmd(2026, 1, 10)}};
}

// Looks through all widgets, not just the top-level ones, so a window embedded in another, as in
// an MDI area, is found too. Null when none of this type is visible.
template <typename Window>
Window* shownWindow() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) return window;
  return nullptr;
}

class StampaThenFormDesktopTest : public archivetest::DocumentArchiveTest {};

TEST_F(StampaThenFormDesktopTest, AFormAfterTheExplorersStampaListsItsPages) {
  if (!tour::onDesktop() || !onPath("xdotool")) GTEST_SKIP() << "needs the desktop and xdotool";
  makeDocumentArchive({
      {"CONTATORI", {{{"DOCUMENTO", 2.0}, {"IMMAGINE", 2.0}, {"GRUPPDOC", 0.0}}}},
      {"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}}},
      {"DOCUMENTI", {document("0000000001", "Contratto"), document("0000000002", "Fattura")}},
      {"IMMAGINI",
       {{{"CODICE", "0000000001"}, {"NOMEFILE", "00000001.JPG"}, {"NUMPAGINA", "1"}},
        {{"CODICE", "0000000002"}, {"NOMEFILE", "00000002.JPG"}, {"NUMPAGINA", "1"}}}},
  });
  // The plain picture stays in "src"; "imm" gets an encrypted copy under each name that IMMAGINI
  // lists. A plain page found later in "tmp" therefore did not come from this setup.
  QImage page(40, 30, QImage::Format_RGB32);
  page.fill(Qt::darkCyan);
  ASSERT_TRUE(page.save(folder() + "src/page.jpg", "JPG"));
  for (const char* name : {"00000001.JPG", "00000002.JPG"})
    ASSERT_TRUE(
        ENCRYPTFILE(folder() + "src/page.jpg", folder() + "imm/" + name, archivetest::kDocumentPassword));

  QMainWindow main;
  auto* area = new QMdiArea;
  main.setCentralWidget(area);
  main.resize(1100, 760);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, tour::kDesktopWaitMs));
  QPointer<DOCUMENTIEXPLORER> explorer = archive::openDocumentExplorer(&main);
  ASSERT_NE(explorer, nullptr);
  QTest::qWait(300);
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  data::DOCUMENTI& documents = *explorer->documents();
  // Counts the skips from the top of the table until the code matches, so the grid must show the
  // records in the table's order: a code found after one skip is row 1. The walk moves the table's
  // current record. The result is in screen coordinates, which xdotool needs.
  const auto rowOf = [&](const char* code) -> QPoint {
    int row = 0;
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1), ++row)
      if (documents.FIELDGET(u"CODICE").toString() == QLatin1String(code)) break;
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    return grid->viewport()->mapToGlobal(cell.center());
  };
  // Items are found by the number in the action's data, so a changed menu text does not matter.
  const auto menuItem = [&](QMenu* menu, int id) -> std::optional<QPoint> {
    for (QAction* action : menu->actions())
      if (action->data().toInt() == id) return menu->mapToGlobal(menu->actionGeometry(action).center());
    return std::nullopt;
  };

  Aim aim;
  std::atomic<bool> done = false;
  // std::system blocks until xdotool ends; on the window's thread that would keep Qt from handling
  // events meanwhile. This thread touches only aim and done, never a widget.
  std::thread user([&] {
    // Longer than the 35 seconds the steps get, so the user is still there for the last of them.
    const auto giveUp = std::chrono::steady_clock::now() + 40s;
    while (!done && std::chrono::steady_clock::now() < giveUp) {
      if (const auto click = aim.take()) {
        const std::string command = "xdotool mousemove --sync " + std::to_string(click->first.x()) + " " +
                                    std::to_string(click->first.y()) + " click " +
                                    std::to_string(click->second);
        (void)std::system(command.c_str());
      }
      std::this_thread::sleep_for(50ms);
    }
  });

  // The steps: each posts its click once the window shows what it aims at.
  QPointer<DWPRINTDOCUMENTS> box;
  QPointer<ARCHEDITWINDOW> form;
  const auto rightClick = [&](const char* code) {
    return [&, code] {
      aim.post(rowOf(code), 3);
      return true;
    };
  };
  // False while no menu is up, so the step is tried again. An item missing from the menu posts
  // nothing yet still counts as done, and the test then stops at the following step.
  const auto pick = [&](int id) {
    return [&, id] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible()) return false;
      if (const auto at = menuItem(menu, id)) aim.post(*at, 1);
      return true;
    };
  };
  const std::pair<const char*, std::function<bool()>> steps[] = {
      {"the row to print", rightClick("0000000002")},
      {"Stampa", pick(9109)},
      {"the print box's close",
       [&] {
         box = shownWindow<DWPRINTDOCUMENTS>();
         // Until the box is exposed, a click at the button's place could land on what lies
         // beneath.
         if (!box || !QTest::qWaitForWindowExposed(box)) return false;
         auto* close = box->findChild<QPushButton*>(QStringLiteral("ENDWINDOW"));
         aim.post(close->mapToGlobal(close->rect().center()), 1);
         return true;
       }},
      {"the row to change", [&] { return (!box || !box->isVisible()) && rightClick("0000000001")(); }},
      {"Modifica Documento", pick(9102)},
      {"the form",
       [&] {
         form = shownWindow<ARCHEDITWINDOW>();
         return !form.isNull();
       }},
  };
  std::size_t step = 0;
  // A step that returns false is repeated on the next round. The wait before each try lets the
  // window handle the previous click, and at most one step is passed per round.
  for (QDeadlineTimer deadline(35s); step < std::size(steps) && !deadline.hasExpired();) {
    QTest::qWait(100);
    if (steps[step].second()) ++step;
  }
  // Must come before the assertion below: a failed ASSERT leaves the function, and destroying a
  // thread not yet joined terminates the program.
  done = true;
  user.join();
  ASSERT_EQ(step, std::size(steps)) << "stopped at " << steps[step].first
                                    << "; boxes: " << boxes().join(", ").toStdString();
  // Null means the box was deleted, not merely hidden.
  EXPECT_TRUE(box.isNull()) << "the print box stays after its close";
  EXPECT_EQ(form->CPROTOCOLLO, "0000000001");
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 1);
  EXPECT_EQ(form->pageList.NOMEFILE().trimmed(), "00000001.JPG");
  EXPECT_TRUE(QDir(folder() + "tmp").entryList(QDir::Files).filter("00000002").isEmpty());
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join(", ").toStdString();
  sink.answers = {true};
  form->ENDWINDOW();
  explorer->close();
  QTest::qWait(100);
}

}  // namespace
