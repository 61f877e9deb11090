#pragma once

// The explorer's close button pressed while a search reads every document
// off the window's thread: the explorer opened in a main window's area over
// an archive whose word index is marked out of step and whose documents
// hold "verdi" 4,000 times, the search run, and the press made once in a
// pause of its wait (where the windows paint and what the user does is
// dropped). The press is told that the search cannot be interrupted and
// that the window closes at its end; the window stays for the search's
// results and closes once the search is over.

#include "archive/explorer_window.h"
#include "platform/xbase/damage_mark.h"
#include "shell/qt_message_sink.h"
#include "ui/controls/right_sle.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"
#include "support/test_support.h"

#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace archivetest {

// The program's own sink, its boxes and status texts kept instead of shown.
class KeptSink : public QtMessageSink {
 public:
  explicit KeptSink(QWidget* owner) : QtMessageSink(owner, [this](const QString& text) { texts << text; }) {}
  void showBox(messages::BoxKind, const QString&, const QString& text) override { boxes << text; }
  bool askYesNo(const QString&, const QString&) override { return true; }
  QStringList texts, boxes;
};

// Over the archive in `folder` (its documents made and indexed); with
// `maximized` the main window has a menu and the explorer is maximized in
// its area (its buttons in the menu bar).
inline void closeDuringSearch(const QString& folder, const std::function<void(QMdiSubWindow* window)>& press,
                              bool maximized = false) {
  const QString words = folder + QDir(folder).entryList({QStringLiteral("document.ia")}, QDir::Files).value(0);
  ASSERT_TRUE(testsupport::writeFile(xbase::damage::markPath(words), QByteArray()));
  QMainWindow main;
  main.setCentralWidget(new QMdiArea);
  if (maximized) main.menuBar()->addMenu(QStringLiteral("Archivio"));
  main.resize(1000, 700);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // A window manager places the window once it has it.
  QTest::qWait(200);
  KeptSink kept(&main);
  const messages::ScopedMessageSink scoped(&kept);
  QPointer<DOCUMENTIEXPLORER> inArea = archive::openDocumentExplorer(&main);
  ASSERT_TRUE(inArea);
  QPointer<QMdiSubWindow> window;
  for (QWidget* above = inArea; above && !window; above = above->parentWidget())
    window = qobject_cast<QMdiSubWindow*>(above);
  ASSERT_TRUE(window);
  if (maximized) {
    window->showMaximized();
    QTest::qWait(200);
  }
  inArea->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
  bool pressed = false;
  kept.setEachPause([&] {
    if (pressed || !window) return;
    pressed = true;
    press(window);
  });
  // A search over before its wait's first pause is made again.
  for (int attempt = 0; attempt < 10 && !pressed; ++attempt) inArea->BUTTONCERCA();
  kept.setEachPause({});
  ASSERT_TRUE(pressed) << "no search lasted a pause";
  ASSERT_TRUE(inArea) << "closed under the search";
  EXPECT_EQ(inArea->BBROWSER1()->gridModel()->rowCount(), 4000);
  EXPECT_TRUE(kept.texts.contains(
      QStringLiteral("Ricerca in corso: non può essere interrotta, la finestra si chiuderà al suo termine.")))
      << kept.texts.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 2000))
      << "the explorer stayed open after the search";
  EXPECT_TRUE(!inArea || !inArea->isVisible());
}

}  // namespace archivetest
