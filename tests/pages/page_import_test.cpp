/*
 * Checks how an image file is picked for a page: the current row is looked at first, then the
 * chooser is asked, then the picked file is loaded. The chooser is a function passed in, so the
 * tests answer for the user and record what the dialog would have been given. The starting folder
 * is a variable of the caller's that one call updates and the next one reads.
 */
#include "pages/page_import.h"
#include "pages_fixture.h"

#include "platform/texts/texts.h"

namespace {

class PageImportTest : public pagestest::PagesTest {
 protected:
  // The returned function writes into the fixture through this, so it must not outlive the test.
  // An empty answer stands for a cancelled dialog.
  pages::ImageFileChooser chooser(const QString& answer) {
    return
        [this, answer](QWidget*, const QString& folder, const QStringList& filters, const QString& selected) {
          ++asked;
          askedFolder = folder;
          askedFilters = filters;
          askedSelection = selected;
          return answer;
        };
  }
  int asked = 0;
  QString askedFolder, askedSelection;
  QStringList askedFilters;
  QString DIRECTORYINIZIALE1;
};

TEST_F(PageImportTest, APdfPageTakesNoImagesAndAnEmptyListOpensTheDialog) {
  // The current row names a PDF, so the call returns before the chooser runs, which the count of 0
  // shows.
  addRow("00000003.pdf", "1");
  ASSERT_TRUE(rows.goTop().ok());
  EXPECT_FALSE(pages::RICERCAFILE1(nullptr, list, DIRECTORYINIZIALE1, chooser("x")).has_value());
  EXPECT_EQ(asked, 0);

  ASSERT_TRUE(rows.zap().ok());
  EXPECT_FALSE(pages::RICERCAFILE1(nullptr, list, DIRECTORYINIZIALE1, chooser(QString())).has_value());
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(askedFilters.size(), 12);
  // The preselected filter is the eleventh of the twelve, the one for all supported formats.
  EXPECT_EQ(askedSelection, askedFilters.at(10));
  EXPECT_TRUE(askedSelection.startsWith("All supported graphic formats ("));
  EXPECT_EQ(askedFilters.at(4), "TIFF file (*.tif *.eps)");
  EXPECT_TRUE(DIRECTORYINIZIALE1.isEmpty()) << "a cancelled dialog keeps the folder";
}

TEST_F(PageImportTest, APickedImageLoadsAndTheFolderIsKept) {
  ASSERT_TRUE(QDir(folder()).mkdir("scans"));
  const QString picked = folder() + "scans/page.png";
  ASSERT_TRUE(testImage(33, 44).save(picked, "PNG"));
  const auto image = pages::RICERCAFILE1(nullptr, list, DIRECTORYINIZIALE1, chooser(picked));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(33, 44));
  EXPECT_EQ(DIRECTORYINIZIALE1, folder() + "scans/");

  // The second call opens in the folder of the first pick, and cancelling it leaves that folder as
  // it was.
  pages::RICERCAFILE1(nullptr, list, DIRECTORYINIZIALE1, chooser(QString()));
  EXPECT_EQ(askedFolder, folder() + "scans/");
  EXPECT_EQ(DIRECTORYINIZIALE1, folder() + "scans/");
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(PageImportTest, AFileThatDoesNotLoadIsSaidSo) {
  const QString png = folder() + "whole.png";
  ASSERT_TRUE(testImage(200, 200).save(png, "PNG"));
  const QByteArray bytes = testsupport::readFile(png);
  // Half of a valid file keeps a correct header, so the failure has to be noticed in the data that
  // follows and not by the file's type.
  ASSERT_TRUE(testsupport::writeFile(folder() + "cut.png", bytes.left(bytes.size() / 2)));
  ASSERT_TRUE(testsupport::writeFile(folder() + "drawing.pcx", QByteArray(300, '\x0a')));
  const QString tif = folder() + "whole.tif";
  ASSERT_TRUE(testImage(200, 200).save(tif, "TIFF"));
  const QByteArray tifBytes = testsupport::readFile(tif);
  ASSERT_TRUE(testsupport::writeFile(folder() + "cut.tif", tifBytes.left(tifBytes.size() / 2)));
  const QString jpg = folder() + "whole.jpg";
  ASSERT_TRUE(testImage(200, 200).save(jpg, "JPEG"));
  const QByteArray jpgBytes = testsupport::readFile(jpg);
  ASSERT_TRUE(testsupport::writeFile(folder() + "cut.jpg", jpgBytes.left(jpgBytes.size() / 2)));
  for (const char* name : {"cut.png", "drawing.pcx", "cut.tif", "cut.jpg"}) {
    SCOPED_TRACE(name);
    // Emptied in each round, so that exactly one box must come from each file.
    sink.boxes.clear();
    EXPECT_FALSE(
        pages::RICERCAFILE1(nullptr, list, DIRECTORYINIZIALE1, chooser(folder() + name)).has_value());
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes.front().text, texts::text(1237));
  }
}

}  // namespace
