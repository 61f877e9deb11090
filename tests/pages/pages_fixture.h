#pragma once

// An archive of its own for each page test: the data folder with a
// CONTATORI of one record, the image folder "imm/", the working-copy folder
// "tmp/", a recording message sink, a page list and the archive password.

#include "data/arrayservers.h"
#include "data/contatori.h"
#include "data/table_fixture.h"
#include "pages/page_list.h"
#include "platform/messages/message_sink.h"
#include "platform/report/preview/run_printer.h"
#include "services/file_encryption.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>

#include <memory>

namespace pagestest {

inline constexpr char kPassword[] = "Archivio-42";

class PagesTest : public datatest::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    createCounters();
    ASSERT_TRUE(QDir(folder()).mkdir("imm"));
    ASSERT_TRUE(QDir(folder()).mkdir("tmp"));
    setNetLockPause([] {});
  }
  void TearDown() override {
    testsupport::runDeferredDeletes();
    setNetLockPause({});
    DataFolderTest::TearDown();
  }

  QString imageFolder() const { return folder() + "imm/"; }
  QString workingFolder() const { return folder() + "tmp/"; }

  static qint64 pageCounter() {
    auto counters = data::TableClass::make<data::CONTATORI>();
    return static_cast<qint64>(counters->FIELDGET(QStringLiteral("IMMAGINE")).toNumber());
  }
  static void setPageCounter(double value) {
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(counters->lockRecord(1).ok());
    ASSERT_TRUE(counters->FIELDPUT(QStringLiteral("IMMAGINE"), value).ok());
    ASSERT_TRUE(counters->unlockAll().ok());
  }

  // Appends a row to the page list.
  void addRow(const QString& nomeFile, const QString& numPagina) {
    ASSERT_TRUE(rows.append().ok());
    ASSERT_TRUE(rows.NOMEFILE(nomeFile).ok());
    ASSERT_TRUE(rows.NUMPAGINA(numPagina).ok());
    ASSERT_TRUE(rows.commit().ok());
  }
  // An encrypted page file of the image folder made from an image.
  void storeEncrypted(const QString& name, const QImage& image, const char* format = "JPEG") {
    const QString plain = folder() + "plain-" + name;
    ASSERT_TRUE(image.save(plain, format));
    ASSERT_TRUE(ENCRYPTFILE(plain, imageFolder() + name, kPassword));
    QFile::remove(plain);
  }
  static QImage testImage(int width, int height, QColor colour = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
  }
  QStringList workingFiles() const { return QDir(workingFolder()).entryList(QDir::Files); }

  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink sinkScope{&sink};
  data::TEMPIMMAGINI rows;
  pages::PageList list{rows};
};

// The page tests whose work lands in the program's working-copy folder
// (the zip of pages): CTMPDIRECTORY is the fixture's "tmp/".
class WorkingFolderTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    programState().setCTMPDIRECTORY(workingFolder());
  }
  void TearDown() override {
    programState().reset();
    PagesTest::TearDown();
  }
};

// Decrypts archive files with an independent RC2 implementation
// (pycryptodome), all in one run; empty contents when any cannot be read.
inline QList<QByteArray> peerDecryptAll(const QStringList& encrypted, const QString& password = kPassword) {
  const QString script = QStringLiteral(
      "import sys, hashlib\n"
      "from Cryptodome.Cipher import ARC2\n"
      "from Cryptodome.Util.Padding import unpad\n"
      "password = sys.argv[1]\n"
      "key = hashlib.md5(password.encode('cp1252')).digest()[:5] + bytes(11)\n"
      "for source in sys.argv[2:]:\n"
      "    cipher = ARC2.new(key, ARC2.MODE_CBC, iv=bytes(8), effective_keylen=40)\n"
      "    print(unpad(cipher.decrypt(open(source, 'rb').read()), 8).hex())\n");
  const auto run = testsupport::runPython(script, QStringList{password} + encrypted);
  QList<QByteArray> plain;
  const QStringList lines = run.out.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < encrypted.size(); ++i)
    plain << (run.exitCode == 0 ? QByteArray::fromHex(lines.value(i).toLatin1()) : QByteArray());
  return plain;
}

// Decrypts one archive file as peerDecryptAll does.
inline QByteArray peerDecrypt(const QString& encrypted, const QString& password = kPassword) {
  return peerDecryptAll({encrypted}, password).value(0);
}

// The run's printer set-up as the page set-up would leave it (A5 across,
// 7 mm margins), put back afterwards.
class RunPrinterSetUp {
 public:
  RunPrinterSetUp() : saved_(report::runPrinter().pageLayout()) {
    report::runPrinter().setPageLayout(layout());
  }
  ~RunPrinterSetUp() { report::runPrinter().setPageLayout(saved_); }
  static QPageLayout layout() {
    return QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(7, 7, 7, 7),
                       QPageLayout::Millimeter);
  }
  // pdfinfo's page size of an A5 sheet across, in points.
  static QString pdfPageSize() { return QStringLiteral("595 x 420 pts (A5)"); }

 private:
  QPageLayout saved_;
};

}  // namespace pagestest
