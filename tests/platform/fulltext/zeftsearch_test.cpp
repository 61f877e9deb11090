/*
 * Runs the ZEFTSEARCH wrapper against real files in a temporary folder and checks both what each
 * call returns and what ERRORNO holds afterwards. An index has to be created or opened before
 * records can be added or searched. A search then sets TARGET, calls SETUP and reads NEXTREC until
 * it stops giving positive record numbers. Many assertions depend on the records and error state
 * left by the lines above them, so their order matters.
 */
#include "platform/fulltext/zeftsearch.h"
#include "platform/messages/message_sink.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ZeftsearchTest : public ::testing::Test {
 protected:
  QString baseName() const { return folder.filePath("Document"); }
  // GoogleTest builds a new fixture for each test, so every test starts with an empty folder,
  // which is removed with the fixture.
  QTemporaryDir folder;
};

std::vector<int> allHits(ZEFTSEARCH& search, const QString& target) {
  search.TARGET(target);
  // A failed SETUP comes back as a single-element list holding the error code, which keeps it
  // distinct from an empty list for no hits.
  if (!search.SETUP()) return {search.ERRORNO()};
  std::vector<int> found;
  for (int hit = search.NEXTREC(); hit > 0; hit = search.NEXTREC()) found.push_back(hit);
  return found;
}

TEST_F(ZeftsearchTest, ANewObjectTouchesNoFile) {
  ZEFTSEARCH search(folder.filePath("Document.dbf"));
  EXPECT_EQ(search.FILENAME(), folder.filePath("Document.dbf.IA"));
  EXPECT_TRUE(search.CASESENSITIVE());
  EXPECT_EQ(search.HANDLE(), -99);
  EXPECT_EQ(search.GETHANDLE(), "-99");
  EXPECT_EQ(search.ERRORNO(), 0);
  EXPECT_EQ(search.GETERRORCODE(), "Error No. [0] - UKNOWN ERROR in ZeFTSearch Class");
  // Closing the initial handle -99 fails but leaves ERRORNO at 0, unlike closing a handle that was
  // once open, which gives -18.
  EXPECT_FALSE(search.CLOSE());
  EXPECT_EQ(search.ERRORNO(), 0);
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  ZEFTSEARCH named(baseName(), folder.filePath("Other.IA"), 50, 3, false, 2);
  EXPECT_EQ(named.FILENAME(), folder.filePath("Other.IA"));
  EXPECT_FALSE(named.CASESENSITIVE());
  // An empty name is ignored and the earlier one stays.
  named.FILENAME("");
  EXPECT_EQ(named.FILENAME(), folder.filePath("Other.IA"));
}

TEST_F(ZeftsearchTest, ErrorTexts) {
  const std::pair<int, const char*> cases[] = {
      {-1, "Error No. [-1] - File creation error."},
      {-10, "Error No. [-10] - Unable to open ZEFTS file."},
      {-13, "Error No. [-13] - Setup called with empty ZEFTS file."},
      {-18, "Error No. [-18] - Invalid ZEFTS file handle."},
      {-20, "Error No. [-20] - Unable to lock file."},
      {-23, "Error No. [-23] - Unable TO flush buffer to disk."},
      {-12, "Error No. [-12] - UKNOWN ERROR in ZeFTSearch Class"},
      {-14, "Error No. [-14] - UKNOWN ERROR in ZeFTSearch Class"},
      {-15, "Error No. [-15] - UKNOWN ERROR in ZeFTSearch Class"},
      {-24, "Error No. [-24] - UKNOWN ERROR in ZeFTSearch Class"},
      {1, "Error No. [1] - UKNOWN ERROR in ZeFTSearch Class"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ZEFTSEARCH::errorCodeText(code), text);
}

TEST_F(ZeftsearchTest, UpkeepAndSearchThroughTheWrapper) {
  ZEFTSEARCH search(baseName());
  EXPECT_GE(search.CREATE().HANDLE(), 0);
  // The text form is padded to three characters, as "-99" also shows.
  EXPECT_EQ(search.GETHANDLE(), "  1");
  EXPECT_TRUE(search.ADD("Fattura Rossi", 1));
  EXPECT_EQ(search.ERRORNO(), 1);
  EXPECT_TRUE(search.ADD("Contratto Bianchi", 2));
  // Without a record number the text goes in after records 1 and 2, and ERRORNO reports the new
  // number, 3.
  EXPECT_TRUE(search.ADD("Fattura Verdi"));
  EXPECT_EQ(search.ERRORNO(), 3);
  EXPECT_TRUE(search.CLOSE());
  EXPECT_EQ(search.ERRORNO(), 1);
  // A second close reaches the engine with a handle that is no longer open.
  EXPECT_FALSE(search.CLOSE());
  EXPECT_EQ(search.ERRORNO(), -18);

  ASSERT_TRUE(search.OPEN());
  const int afterOpen = search.ERRORNO();
  EXPECT_EQ(search.NUMRECS(), 3);
  EXPECT_EQ(search.ERRORNO(), afterOpen);
  // Lower-case "fattura" finds "Fattura" even though CASESENSITIVE is true by default.
  EXPECT_EQ(allHits(search, "fattura"), (std::vector<int>{1, 3}));
  EXPECT_FALSE(search.ISDELETED(3));
  EXPECT_EQ(search.ERRORNO(), 0);
  EXPECT_TRUE(search.DELETE_(3));
  EXPECT_TRUE(search.ISDELETED(3));
  EXPECT_FALSE(search.DELETE_(3));
  EXPECT_EQ(search.ERRORNO(), -8);
  EXPECT_EQ(allHits(search, "fattura"), (std::vector<int>{1}));
  // allHits has already read up to the closing 0; a further NEXTREC repeats that 0 and leaves
  // ERRORNO alone.
  const int before = search.ERRORNO();
  EXPECT_EQ(search.NEXTREC(), 0);
  EXPECT_EQ(search.ERRORNO(), before);
  EXPECT_TRUE(search.UNDELETE(3));
  EXPECT_FALSE(search.UNDELETE(3));
  EXPECT_EQ(search.ERRORNO(), -9);
  // Record 3 changes from "Fattura Verdi" to "Contratto Neri", so it now joins record 2 in the
  // hits.
  EXPECT_TRUE(search.REPLACE("Contratto Neri", 3));
  EXPECT_EQ(allHits(search, "contratto"), (std::vector<int>{2, 3}));
  EXPECT_FALSE(search.REPLACE("x", 9));
  EXPECT_EQ(search.ERRORNO(), -7);
  EXPECT_FALSE(search.ADD("x", 0));
  EXPECT_EQ(search.ERRORNO(), -7);

  search.SOURCE("Fattura Rossi");
  search.TARGET("rossi fatt");
  // The return value only says that the check ran; ERRORNO carries the answer, 1 for a match and 0
  // for none. "rossi fatt" matches despite the different word order and the shortened word.
  EXPECT_TRUE(search.VERIFY());
  EXPECT_EQ(search.ERRORNO(), 1);
  search.TARGET("verdi");
  EXPECT_TRUE(search.VERIFY());
  EXPECT_EQ(search.ERRORNO(), 0);
  EXPECT_FALSE(search.VERSION().isEmpty());
  EXPECT_TRUE(search.CLOSE());
}

TEST_F(ZeftsearchTest, CallsWithoutAnOpenFileAnswerInvalidHandle) {
  ZEFTSEARCH search(baseName());
  EXPECT_FALSE(search.OPEN());
  // A failed OPEN stores its error code as the handle.
  EXPECT_EQ(search.HANDLE(), -10);
  EXPECT_EQ(search.ERRORNO(), -10);
  EXPECT_FALSE(search.CLOSE());
  EXPECT_EQ(search.ERRORNO(), -10);
  EXPECT_FALSE(search.ADD("x", 1));
  EXPECT_EQ(search.ERRORNO(), -18);
  EXPECT_FALSE(search.SETUP());
  EXPECT_EQ(search.ERRORNO(), -18);
  EXPECT_EQ(search.NEXTREC(), -18);
  EXPECT_EQ(search.NUMRECS(), -18);

  search.CREATE();
  // The missing target is reported before the empty file: -3 first, then -13 once a target is set.
  EXPECT_FALSE(search.SETUP());  // no target given yet
  EXPECT_EQ(search.ERRORNO(), -3);
  search.TARGET("x");
  EXPECT_FALSE(search.SETUP());
  EXPECT_EQ(search.ERRORNO(), -13);
  search.CLOSE();

  ZEFTSEARCH nowhere(folder.filePath("missing/folder/Document"));
  EXPECT_LT(nowhere.CREATE().HANDLE(), 0);
  EXPECT_EQ(nowhere.ERRORNO(), -1);
}

TEST_F(ZeftsearchTest, WarningBoxOnlyWhenSwitchedOnAndOnlyForFailures) {
  messages::RecordingMessageSink shown;
  // The registration points at shown, so shown is declared first and destroyed last.
  const messages::ScopedMessageSink registered(&shown);
  ZEFTSEARCH search(baseName());
  search.OPEN();
  EXPECT_TRUE(shown.boxes.isEmpty());
  search.HANDLEERROR(true);
  search.OPEN();
  const messages::RecordingMessageSink::Box expected{messages::BoxKind::Warning, "WARNING!!",
                                                     "Error No. [-10] - Unable to open ZEFTS file."};
  EXPECT_EQ(shown.boxes, QList{expected});
  search.CREATE();
  search.CLOSE();
  search.OPEN();
  EXPECT_EQ(shown.boxes.size(), 1);
  search.CLOSE();
}

}  // namespace
