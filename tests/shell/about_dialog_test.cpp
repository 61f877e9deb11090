/*
 * Checks that the about dialog shows the description and folders held in the program state and
 * that its link opens the address stored in the ini file. Tests that need particular values set
 * them before building the dialog. A subclass notes the address in place of opening it, except in
 * the test about a missing browser, which uses INFODLG itself with the desktop opener, association
 * lookup and message sink replaced.
 */
#include "shell/about_dialog.h"

#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "services/program_state.h"
#include "shell/desktop_opening.h"
#include "ui/controls/labels.h"
#include "ui/framework/edit_window_document.h"

#include "support/layout_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

class RecordingAbout : public INFODLG {
 public:
  using INFODLG::INFODLG;
  QList<QUrl> opened;

 protected:
  // A click on the link ends here, so no browser starts and a test can count what would have been
  // opened.
  void openAddress(const QUrl& address) override { opened.append(address); }
};

class AboutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    // ini() derives its path from CWORKDIR, so this must be set before a test writes the web
    // address. QTemporaryDir gives its path without a final slash, hence the one added.
    programState().setCWORKDIR(folder.path() + QLatin1Char('/'));
  }
  void TearDown() override { programState().reset(); }
  QString ini() const { return orlixini::path(programState().CWORKDIR()); }
  QTemporaryDir folder;
};

TEST_F(AboutDialogTest, ShowsTheFoldersOfTheArchiveInUse) {
  programState().setCAPPDESCRIPTION(QStringLiteral("Archivio documenti"));
  programState().setCDBFDIRECTORY(QStringLiteral("/srv/uno/"));
  programState().setCTIFDIRECTORY(QStringLiteral("/srv/uno/img"));
  RecordingAbout first(nullptr);
  EXPECT_EQ(first.windowTitle(), QStringLiteral("Informazioni sul programma"));
  EXPECT_EQ(first.descriptionLabel()->text(), QStringLiteral("Archivio documenti"));
  EXPECT_EQ(first.folderLabel()->text(), QStringLiteral("/srv/uno/"));
  EXPECT_EQ(first.imageFolderLabel()->text(), QStringLiteral("/srv/uno/img"));

  // After a change of archive the next opening shows the new folders.
  programState().setCDBFDIRECTORY(QStringLiteral("/srv/<b>due</b>"));
  RecordingAbout second(nullptr);
  EXPECT_EQ(second.folderLabel()->text(), QStringLiteral("/srv/<b>due</b>"));
  // text() returns the tags unchanged under any format, so the check above cannot tell whether the
  // label would render them; only the plain format makes it show <b> as typed.
  EXPECT_EQ(second.folderLabel()->textFormat(), Qt::PlainText);
}

TEST_F(AboutDialogTest, TheLinkOpensTheConfiguredWebAddress) {
  struct Case {
    QString stored;
    QString opened;  // empty: nothing is opened
  };
  const QList<Case> cases = {
      {{}, QString::fromLatin1(orlixini::kDefaultWebAddress)},
      {"https://example.org/orlix", "https://example.org/orlix"},
      {"http://example.org", "http://example.org"},
      {"file:///etc/passwd", {}},
      {"/usr/bin/xterm", {}},
      {"javascript:alert(1)", {}},
  };
  for (const Case& c : cases) {
    // Each round overwrites the same ini entry before its dialog is built. A null value leads to
    // the default address, but a stored text that is no web address opens nothing at all.
    orlixini::write(orlixini::WebAddress, c.stored, ini());
    RecordingAbout dialog(nullptr);
    dialog.show();
    QTest::mouseClick(dialog.link(), Qt::LeftButton);
    if (c.opened.isEmpty()) {
      EXPECT_TRUE(dialog.opened.isEmpty()) << c.stored.toStdString();
    } else {
      ASSERT_EQ(dialog.opened.size(), 1) << c.stored.toStdString();
      EXPECT_EQ(dialog.opened.first(), QUrl(c.opened));
      EXPECT_EQ(dialog.link()->text(), c.opened);
    }
  }
}

// The link goes to the desktop's browser; with none, the user is told as the
// viewer tells a web address no program takes.
TEST_F(AboutDialogTest, TheLinkWithNoBrowserIsTold) {
  QList<QUrl> opened;
  shell::setDesktopOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  messages::RecordingMessageSink sink;
  const messages::ScopedMessageSink scoped(&sink);
  for (const QString& browser : {QString(), QStringLiteral("firefox.desktop")}) {
    SCOPED_TRACE(browser.toStdString());
    // Only the https scheme gets an answer, and a lookup of any other type finds no program in
    // either round.
    DOCUMENT::setAssociationLookup([&](const QString& type) {
      return type == u"x-scheme-handler/https" ? browser : QString();
    });
    sink.boxes.clear();
    opened.clear();
    INFODLG dialog(nullptr);
    dialog.show();
    QTest::mouseClick(dialog.link(), Qt::LeftButton);
    if (browser.isEmpty()) {
      EXPECT_TRUE(opened.isEmpty());
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_EQ(sink.boxes.first().caption, "Error");
      EXPECT_EQ(sink.boxes.first().text, "There is no application associated  with the given filename extension");
    } else {
      EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(orlixini::kDefaultWebAddress))});
      EXPECT_TRUE(sink.boxes.isEmpty());
    }
  }
  // Both hooks outlast the test and hold lambdas that refer to its local variables, so they are
  // emptied before it returns.
  DOCUMENT::setAssociationLookup({});
  shell::setDesktopOpener({});
}

}  // namespace

namespace {

// Every text of the dialog fits its control, at the screen's scale.
TEST_F(AboutDialogTest, LayoutTextsFit) {
  programState().setCAPPDESCRIPTION(QStringLiteral("Archivio documenti"));
  programState().setCDBFDIRECTORY(QStringLiteral("/srv/uno/"));
  RecordingAbout about(nullptr);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_TRUE(layoutcheck::textsFit(&about, "About"));
}

}  // namespace
