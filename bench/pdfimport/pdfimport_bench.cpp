// OrlixDocPDF's filing against its bare steps, in one run: 500 files of
// 100 to 300 KB filed one after another through fileNewDocument (checks, both
// counters under the lock, password, encrypted page, both rows, each table
// opened for the call), and the same files through ENCRYPTFILE plus the
// DOCUMENTI and IMMAGINI appends on tables kept open. Prints the median per
// file of each and their ratio (goal: at most 1.5).
//
//   build/bench/pdfimport_bench [files]

#include "../bench_fixture.h"
#include "archive_core/document_filing.h"
#include "data/contatori.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/file_encryption.h"
#include "services/netlock.h"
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
#include <vector>

namespace {

using benchfixture::SilentSink;

// Written to the counters table during set-up and handed to ENCRYPTFILE in the bare pass.
constexpr char kPassword[] = "segreto12";

// Takes a copy because sorting reorders the values. An even count yields the upper of the two
// middle ones: 500 values give index 250, the 251st smallest. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Text that is not a number becomes 0; both loops then run over no files and the summary shows
  // zeros.
  const int files = argc > 1 ? std::atoi(argv[1]) : 500;
  SilentSink sink;
  messages::setMessageSink(&sink);
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  for (const auto& table : data::tableDescriptions())
    (void)xbase::Table::create(folder + QString::fromLatin1(table.fileName), data::structureOf(table));
  // The tables made below are given no path, so the folder has to be set before the first of them.
  xbase::settings().defaultFolder = folder;
  programState().setCDBFDIRECTORY(folder);
  {
    // The password needs a record to go into, hence the append first. The block ends both table
    // objects before any timing starts.
    auto counters = data::TableClass::make<data::CONTATORI>();
    (void)counters->append();
    (void)data::writeArchivePassword(*counters, u"PASSADMIN", kPassword, programState().archivePasswordKey());
    (void)counters->commit();
    (void)counters->unlockAll();
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    (void)documents->S_BUILD();
  }
  QDir(folder).mkpath("imm");
  QDir(folder).mkpath("bare");
  QDir(folder).mkpath("in");
  QStringList sources;
  for (int i = 0; i < files; ++i) {
    // bounded() excludes its limit, so sizes run from 102,400 to 307,199 bytes. The buffer can
    // start uninitialized because the next loop sets every byte.
    QByteArray bytes(100 * 1024 + QRandomGenerator::global()->bounded(200 * 1024), Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QString file = folder + QStringLiteral("in/%1.PDF").arg(i);
    QFile out(file);
    // Each failing step has its own exit code, 1 to 5.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return 1;
    sources.append(file);
  }

  archive::DocumentValues card;
  card.OGGETTO = QStringLiteral("Fattura fornitura carta");
  card.TIPODOC = QStringLiteral("         ");
  std::vector<double> filing, bare;
  QElapsedTimer timer;
  for (const QString& source : sources) {
    timer.start();
    const auto result =
        archive::fileNewDocument(card, {source, QStringLiteral(".PDF"), folder + "imm/", "SUP"});
    // The time is taken before the result is checked; nanoseconds become milliseconds.
    filing.push_back(timer.nsecsElapsed() / 1e6);
    if (!result.ok()) return 2;
  }

  // Opened once, outside the timer, and only after the filing pass has ended.
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  auto pages = data::TableClass::make<data::IMMAGINI>();
  int number = 0;
  for (const QString& source : sources) {
    timer.start();
    // Numbers go on past the documents already filed: with 500 files, 501 to 1000. The increment
    // happens here, so the page name below uses the same number.
    const QString code = data::protocolCode(++number + files);
    const QString name = data::pageFileStem(number + files) + QStringLiteral(".PDF");
    if (!ENCRYPTFILE(source, folder + "bare/" + name, kPassword)) return 3;
    if (!NETLOCK(*documents, kAppendRecord)) return 4;
    (void)documents->fieldPut(u"CODICE", code);
    (void)documents->fieldPut(u"OGGETTO", card.OGGETTO);
    (void)documents->fieldPut(u"UTENTE", QStringLiteral("SUP"));
    (void)documents->commit();
    (void)documents->unlockAll();
    // The page row carries the document's code, which ties the two together.
    if (!NETLOCK(*pages, kAppendRecord)) return 5;
    (void)pages->fieldPut(u"CODICE", code);
    (void)pages->fieldPut(u"NOMEFILE", name);
    (void)pages->fieldPut(u"NUMPAGINA", QStringLiteral("  1"));
    (void)pages->commit();
    (void)pages->unlockAll();
    bare.push_back(timer.nsecsElapsed() / 1e6);
  }
  const double filed = median(filing), steps = median(bare);
  // The ratio is only reported: missing the goal still exits with 0.
  std::printf("files %d: filing median %.2f ms, bare steps median %.2f ms, ratio %.2f (goal <= 1.5)\n", files,
              filed, steps, steps > 0 ? filed / steps : 0.0);
  // The sink is local to main, so its pointer is withdrawn before it goes away.
  messages::setMessageSink(nullptr);
  return 0;
}
