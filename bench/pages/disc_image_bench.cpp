// The archive-disc copy against the bare decryption of the same pages, in
// one run: an archive of 300 documents with 1,000 pages of about 300 KB is
// copied by writeDiscImage, and the same 1,000 files are decrypted by
// DECRYPTFILE in a loop. Prints both times, the walk's share of the copy
// (tables and program files apart) and the ratio walk / loop (goal <= 1.2).
//
//   build/bench/disc_image_bench [documents] [pages]

#include "../bench_fixture.h"
#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "pages/disc_image.h"
#include "platform/crypto/archive_file_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/file_encryption.h"
#include "services/program_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using benchfixture::makeTable;
using benchfixture::SilentSink;

// One password encrypts the prepared pages, goes into the program state for the copy and decrypts
// in the loop; the three must stay the same.
constexpr char kPassword[] = "segreto1";
// Keep this a multiple of four: the pages are filled in whole 32-bit numbers, 307,200 bytes being
// 76,800 of them.
constexpr qsizetype kPageBytes = 300 * 1024;

// Joins the two tables: a page row belongs to the document whose CODICE has the same text.
// Document 7 is "B000007".
QString code(int document) {
  return QStringLiteral("B%1").arg(document, 6, 10, QLatin1Char('0'));
}

}  // namespace

// Prepares an encrypted archive in a temporary folder, then times the loop, the copy and the loop
// again. The two arguments are positional, documents first. A failed preparation, first loop or
// copy ends the run with 1 before any figures are printed.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int documents = argc > 1 ? std::atoi(argv[1]) : 300;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 1000;
  SilentSink sink;
  messages::ScopedMessageSink scoped(&sink);

  QTemporaryDir dir;
  const QString base = dir.path() + QLatin1Char('/');
  const QString data = base + QStringLiteral("OrlixData/");
  const QString images = data + QStringLiteral("imm/");
  const QString program = base + QStringLiteral("program/");
  for (const QString& folder : {images, data + QStringLiteral("file/"), program}) QDir().mkpath(folder);
  QFile viewer(program + QStringLiteral("OrlixDocViewer"));
  viewer.open(QIODevice::WriteOnly);
  // 8 << 20 is 8,388,608 bytes, written to the folder that becomes CWORKDIR below.
  viewer.write(QByteArray(8 << 20, 'v'));
  viewer.close();

  std::fprintf(stderr, "preparing %d documents, %d pages of %lld bytes...\n", documents, pages,
               static_cast<long long>(kPageBytes));
  // The table rows, the encrypted files and the loop all take their names from here, so they
  // cannot drift apart. Page 0 is "00000001.jpg".
  const auto pageName = [](int page) {
    return QStringLiteral("%1.jpg").arg(page + 1, 8, 10, QLatin1Char('0'));
  };
  bool ok = makeTable(data, "DOCUMENTI", documents, [](xbase::Table& table, int i) {
    (void)table.fieldPut(u"CODICE", code(i));
    (void)table.fieldPut(u"OGGETTO", QStringLiteral("documento numero %1 del banco di prova").arg(i));
    (void)table.fieldPut(u"MYNOTA", QStringLiteral("nota %1").arg(i));
  });
  // Spreads the pages evenly and in order over the documents. With 300 documents and 1,000 pages,
  // pages 0 to 3 go to document 0 and page 4 to document 1 (4 * 300 / 1000 = 1), so each gets
  // three or four. NUMPAGINA runs from 1 to 999 over the whole archive and then starts again; it
  // does not restart with each document.
  ok = ok && makeTable(data, "IMMAGINI", pages, [&](xbase::Table& table, int i) {
         (void)table.fieldPut(u"CODICE", code(i * documents / pages));
         (void)table.fieldPut(u"NOMEFILE", pageName(i));
         (void)table.fieldPut(u"NUMPAGINA", QString::number(i % 999 + 1));
       });
  for (const char* other : {"DBSOGGETTI", "DBGRUPPI", "DBGRUPPI1", "DBGRUPPI2"})
    ok = ok && makeTable(data, other, 0, {});
  if (!ok) {
    std::fprintf(stderr, "cannot make the tables\n");
    return 1;
  }
  // Can stay uninitialized because each pass below overwrites the whole array before it is written
  // out.
  QByteArray plain(kPageBytes, Qt::Uninitialized);
  const QString plainFile = base + QStringLiteral("plain.jpg");
  for (int page = 0; page < pages; ++page) {
    // The content is random bytes, not a real JPEG despite the file name, and differs from page to
    // page and from run to run.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(plain.data()), plain.size() / 4);
    QFile file(plainFile);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(plain);
    file.close();
    if (!crypto::cipherArchiveFile(crypto::CipherDirection::Encrypt, plainFile, images + pageName(page),
                                   QString::fromLatin1(kPassword))
             .ok)
      return 1;
  }

  // The state has to be complete before DiscImageSources::fromProgramState() is called for the
  // copy.
  ProgramState& state = programState();
  state.setCWORKDIR(program);
  state.setCDBFDIRECTORY(data);
  state.setCTIFDIRECTORY(images);
  state.setCFILEDIRECTORY(data + QStringLiteral("file/"));
  state.setCARCHIVEPASSWORD(QString::fromLatin1(kPassword));
  xbase::settings().defaultFolder = data;

  // The bare loop: every page decrypted once, as the copy does. Run before
  // and after the copy; the faster run counts, so the copy gets no cache edge.
  const QString loopFolder = base + QStringLiteral("loop/");
  // Returns the seconds taken, or -1 as soon as one page fails to decrypt. The output folder is
  // removed after the time is read, so deleting is not counted and the second run writes new files
  // like the first.
  const auto decryptLoop = [&]() -> double {
    QDir().mkpath(loopFolder);
    QElapsedTimer loopTimer;
    loopTimer.start();
    for (int page = 0; page < pages; ++page) {
      if (!DECRYPTFILE(images + pageName(page), loopFolder + pageName(page), QString::fromLatin1(kPassword)))
        return -1;
    }
    const double seconds = loopTimer.nsecsElapsed() / 1e9;
    QDir(loopFolder).removeRecursively();
    return seconds;
  };
  double loopSeconds = decryptLoop();
  if (loopSeconds < 0) return 1;
  QElapsedTimer timer;

  QDir().mkpath(base + QStringLiteral("export"));
  // The copy; its first document marks the end of the tables and program files.
  double tablesSeconds = 0;
  // Counts the calls of the callback, which serves both as the mark of the first document and as
  // the check after the copy.
  int walked = 0;
  timer.restart();
  const DiscImageOutcome outcome =
      writeDiscImage(base + QStringLiteral("export/CDROOT/"), DiscImageSources::fromProgramState(), [&] {
        // Only the first call stores the time; later ones just count.
        if (walked++ == 0) tablesSeconds = timer.nsecsElapsed() / 1e9;
      });
  const double copySeconds = timer.nsecsElapsed() / 1e9;
  // The number of documents walked is checked too, since a copy that skipped some would have done
  // less work than the loop it is compared with.
  if (outcome != DiscImageOutcome::Written || walked != documents) {
    std::fprintf(stderr, "copy failed (%d documents walked)\n", walked);
    return 1;
  }
  // Runs from the first callback to the return of writeDiscImage, so whatever the copy does after
  // the last document counts as walk.
  const double walkSeconds = copySeconds - tablesSeconds;
  loopSeconds = std::min(loopSeconds, decryptLoop());
  std::printf("DECRYPTFILE loop, %d pages:    %.3f s\n", pages, loopSeconds);
  std::printf("COPYDOCUMENTS, whole:          %.3f s\n", copySeconds);
  std::printf("  tables, index, program files: %.3f s (up to the first document)\n", tablesSeconds);
  std::printf("  walk of the documents:        %.3f s\n", walkSeconds);
  // For example, a copy of 5.0 s with 2.0 s of tables leaves a walk of 3.0 s; against a loop of
  // 2.5 s that prints 1.200 and 2.000. The goal is only printed: missing it does not change the
  // exit code.
  std::printf("walk / loop: %.3f (goal <= 1.2); whole / loop: %.3f\n", walkSeconds / loopSeconds,
              copySeconds / loopSeconds);
  return 0;
}
