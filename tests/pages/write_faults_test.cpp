// Storing a page and zipping pages against a write that fails: the page
// counter locked by another station, the counter file made read-only under
// the store that opened it, a disc that takes no more bytes. Nothing is
// claimed, the box names the file, the counter and the page list stay as
// they were and no file is left half written.

#include "pages/notice_box.h"
#include "pages/page_store.h"
#include "pages/zip_window.h"
#include "pages_fixture.h"
#include "platform/texts/texts.h"
#include "services/program_state.h"

#include <QDirIterator>

#include <cstring>
#include <functional>
#include <optional>

namespace {

enum class Fault { LockHeldElsewhere, ReadOnlyAfterOpen, FileSizeLimit, FileSizeLimitPastTheCounter };

class WriteFaultsTest : public pagestest::WorkingFolderTest {
 protected:
  QString countersFile() const {
    return folder() + QDir(folder()).entryList({"contatori.dbf"}, QDir::Files).value(0);
  }
  // Every file under the data folder with its bytes, but the counters'.
  QStringList files() const {
    QStringList found;
    for (QDirIterator it(folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      if (path != countersFile())
        found << path + " " + testsupport::readFile(path).toHex().left(40) + " " +
                     QString::number(QFileInfo(path).size());
    }
    found.sort();
    return found;
  }
};

TEST_F(WriteFaultsTest, APageOrZipThatCannotBeWrittenClaimsNothingAndNamesTheFile) {
  const QString source = folder() + "source/scan.jpg";
  QByteArray bytes(5000, '\0');  // no deflate makes it smaller
  std::uint32_t state = 12345;
  for (char& byte : bytes) byte = char((state = state * 1664525u + 1013904223u) >> 24);
  ASSERT_TRUE(testsupport::writeFile(source, bytes));
  struct Path {
    const char* name;
    std::function<bool(Fault)> save;  // answers whether success was claimed
    QString file;                     // the file the box must name, by fault
  };
  const auto pageStore = [this](Fault fault) {
    pages::PageStore store(list, {imageFolder(), workingFolder(), pagestest::kPassword, "0000000007"});
    if (fault == Fault::ReadOnlyAfterOpen) {
      store.setRecordLocker([](xbase::Table& counters, std::uint32_t record) {
        EXPECT_GT(testsupport::makeReadOnlyUnderItsOpeners(counters.path()), 0);
        return counters.lockRecord(record).ok();
      });
    }
    return store;
  };
  // A store as its window runs it: the store's notice told.
  const auto asWindow = [](const pages::PageStoreResult& result) {
    pages::tell(result.notice);
    return result.ok();
  };
  const Path paths[] = {
      {"a scanned image",
       [&](Fault fault) { return asWindow(pageStore(fault).storeImage(testImage(40, 40), ".JPG")); }},
      {"an imported file", [&](Fault fault) { return asWindow(pageStore(fault).storeFile(source)); }},
      {"the zip of pages", [&](Fault) { return ZIPDOCUMENT(nullptr, {source}); }},
  };
  for (const Fault fault : {Fault::LockHeldElsewhere, Fault::ReadOnlyAfterOpen, Fault::FileSizeLimit,
                            Fault::FileSizeLimitPastTheCounter}) {
    for (const Path& path : paths) {
      const bool zip = QByteArray(path.name).contains("zip");
      if (zip && fault != Fault::FileSizeLimit && fault != Fault::FileSizeLimitPastTheCounter)
        continue;  // the zip writes a new file of its own only
      SCOPED_TRACE(std::string(path.name) + " / fault " + std::to_string(static_cast<int>(fault)));
      sink.boxes.clear();
      const qint64 counterBefore = pageCounter();
      const auto before = files();
      auto holder = data::TableClass::make<data::CONTATORI>();
      if (fault == Fault::LockHeldElsewhere) {
        ASSERT_TRUE(holder->lockRecord(1).ok());
      }
      bool claimed = false;
      {
        std::optional<testsupport::FileSizeLimit> limit;
        if (fault == Fault::FileSizeLimit) limit.emplace(0);
        // The counter's record is written in place; the page is not.
        if (fault == Fault::FileSizeLimitPastTheCounter)
          limit.emplace(QFileInfo(countersFile()).size() + 100);
        claimed = path.save(fault);
      }
      ASSERT_TRUE(holder->unlockAll().ok());
      holder.reset();
      EXPECT_FALSE(claimed);
      ASSERT_FALSE(sink.boxes.isEmpty());
      const QString told = sink.boxes.last().text;
      // The counter when its number was not taken, else the file being written.
      const bool counterRefused = fault != Fault::FileSizeLimitPastTheCounter && !zip;
      if (counterRefused) {
        EXPECT_TRUE(told.contains(countersFile())) << told.toStdString();
        EXPECT_EQ(pageCounter(), counterBefore);
      } else {
        EXPECT_TRUE(told.contains(zip ? workingFolder() + "Document.ZIP" : imageFolder()) ||
                    told.contains(workingFolder()))
            << told.toStdString();
      }
      // A page the archive refused is told in the program's words with the
      // system's reason.
      if (fault == Fault::FileSizeLimitPastTheCounter && !zip) {
        EXPECT_EQ(sink.boxes.last().caption, QStringLiteral("Errore"));
        EXPECT_TRUE(told.startsWith(QStringLiteral("Errore di scrittura: ") + imageFolder())) << told.toStdString();
        EXPECT_TRUE(told.endsWith(texts::systemReason(EFBIG))) << told.toStdString();
      }
      EXPECT_TRUE(rows.ISEMPTY());
      EXPECT_EQ(files(), before);  // nothing new, nothing half written
      const auto read = testsupport::runPython(
          "import sys, dbfread\nprint(len(list(dbfread.DBF(sys.argv[1]))))\n", {countersFile()});
      EXPECT_EQ(read.out.trimmed(), "1") << read.err.toStdString();
    }
  }
}

}  // namespace
