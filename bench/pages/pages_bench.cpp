// Page store and page viewer timings, offscreen:
//  1. 200 JPEG pages (~300 KB) stored through IMPORTFILEESTERNODASCANNER
//     against ENCRYPTFILE of the same file alone (goal: at most 1.3 times);
//  2. an A4 page at 300 dpi: decrypt, decode and first paint in ZOOMWINDOW
//     against a bare QImageReader::read, medians of interleaved samples
//     (goal: at most 1.3 times), and the
//     form's fitted container decoding at its own size (goal: at most 1 time).
// Run: build/bench/pages_bench [--runs N] (N at least 7)

#include "data/arrayservers.h"
#include "data/contatori.h"
#include "data/tabledescriptions.h"
#include "pages/image_container.h"
#include "pages/page_store.h"
#include "pages/zoom_window.h"
#include "platform/xbase/settings.h"
#include "services/file_encryption.h"

#include "../bench_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 200;
constexpr char kPassword[] = "Archivio-42";

// Random pixels compress badly, which gives a small picture the file size of a scanned page. The
// fixed seed makes the same picture on each run, and the OR sets the top byte, so each pixel is
// opaque.
QImage noisyPage(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) line[x] = random.generate() | 0xff000000u;
  }
  return image;
}

double milliseconds(const QElapsedTimer& timer) {
  return timer.nsecsElapsed() / 1e6;
}

// Stores one scan kPages times through the page store and compares that with encrypting the same
// file as often. The default folder must be set and CONTATORI created before the table is opened.
void storeBench(const QString& root) {
  const QString data = root + "/data/", images = data + "imm/", working = root + "/tmp/";
  QDir().mkpath(images);
  QDir().mkpath(working);
  xbase::settings().defaultFolder = data;
  (void)xbase::Table::create(data + "CONTATORI.DBF",
                             data::structureOf(*data::findTableDescription(u"CONTATORI")));
  {
    // The block ends the table object before the timing starts, with its one row committed and the
    // locks released.
    auto counters = data::TableClass::make<data::CONTATORI>();
    (void)counters->append();
    (void)counters->commit();
    (void)counters->unlockAll();
  }
  const QString scan = root + "/scan.jpg";
  noisyPage({640, 480}).save(scan, "JPEG", 92);
  // Printed so that the size can be checked against the 300 KB the goal speaks of.
  std::printf("page file: %lld bytes\n", static_cast<long long>(QFileInfo(scan).size()));

  QElapsedTimer timer;
  timer.start();
  // Each pass writes to the same target name, so this measures encryption without the naming and
  // listing of pages.
  for (int page = 0; page < kPages; ++page) ENCRYPTFILE(scan, root + "/plain-encrypted", kPassword);
  const double encryptOnly = milliseconds(timer);

  // Declared ahead of the list and the store built on it, so that it is destroyed after them.
  data::TEMPIMMAGINI rows;
  pages::PageList list(rows);
  pages::PageStore store(list, {images, working, kPassword, "0000000001"});
  timer.restart();
  for (int page = 0; page < kPages; ++page) store.storeFile(scan);
  const double stored = milliseconds(timer);
  // A store time of 260 ms against 200 ms of encryption gives 1.30, just within the goal.
  std::printf("%d pages: store %.1f ms, ENCRYPTFILE alone %.1f ms, ratio %.2f (goal <= 1.3)\n", kPages,
              stored, encryptOnly, stored / encryptOnly);
}

// Takes a copy to sort. Nine samples give the fifth smallest; an even number gives the upper of
// the two middle ones.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Times a large page in the viewer and in the fitted container, both against a plain decode of the
// same picture.
void viewBench(const QString& root, int runs) {
  const QString images = root + "/view/imm/", working = root + "/view/tmp/";
  QDir().mkpath(images);
  QDir().mkpath(working);
  const QString plain = root + "/a4.jpg";
  // A4 is 210 by 297 mm, which at 300 dots per inch makes 2480 by 3508 pixels.
  QImage a4(2480, 3508, QImage::Format_RGB32);
  a4.fill(Qt::white);
  // Changes one byte at the left edge of every 40th row, so the page is not one flat colour.
  for (int y = 0; y < a4.height(); y += 40) a4.scanLine(y)[0] = 0;
  a4.save(plain, "JPEG");
  // The name must match the NOMEFILE of the row below, capitals included, as some file systems
  // tell case apart.
  ENCRYPTFILE(plain, images + "00000001.JPG", kPassword);

  data::TEMPIMMAGINI rows;
  (void)rows.append();
  (void)rows.fieldPut(u"NOMEFILE", xbase::Value("00000001.JPG"));
  (void)rows.fieldPut(u"NUMPAGINA", xbase::Value("1"));
  (void)rows.commit();
  pages::PageList list(rows);
  QWidget mainWindow;
  // Samples taken in turn, a bare read then the viewer, so that both meet
  // the same state of the machine.
  std::vector<double> bareReads, viewerPaints, viewerOpens;
  QElapsedTimer timer;
  for (int run = 0; run < runs; ++run) {
    timer.start();
    // Decodes the unencrypted file at full size, so the viewer's extra cost includes the
    // decryption.
    const QImage bare = QImageReader(plain).read();
    bareReads.push_back(milliseconds(timer));
    if (bare.isNull()) std::printf("the bare read failed\n");
    timer.restart();
    // Each run opens a new viewer with a page source of its own, whose ownership passes to the
    // call.
    ZOOMWINDOW* viewer = GESTZOOM(&mainWindow, list, pages::ShownDocument{}, nullptr,
                                  std::make_unique<pages::ArchivePageSource>(images, working, kPassword));
    // The timer is not restarted here, so the paint sample below contains the opening as well: it
    // is the whole time to first paint.
    viewerOpens.push_back(milliseconds(timer));
    // grab() renders the widget at once, without waiting for the event loop, so the paint falls
    // inside the timed part.
    viewer->FITTOPAGE->click();
    (void)viewer->TWAINIMG->grab();
    viewerPaints.push_back(milliseconds(timer));
    viewer->close();
    // Lets the events left by the closed viewer run now, outside the timed parts, instead of
    // during a later sample.
    QCoreApplication::processEvents();
  }
  const double bareRead = median(bareReads);
  const double zoomWindow = median(viewerPaints);
  // The paint figure is the difference of two medians: 150 ms in all less 120 ms to open prints 30
  // ms.
  std::printf("ZOOMWINDOW opened in %.1f ms, stretched paint %.1f ms (medians of %d)\n", median(viewerOpens),
              zoomWindow - median(viewerOpens), runs);

  pages::ArchivePageSource source(images, working, kPassword);
  CCIMAGECONTAINER container;
  // Size and fit are set before the image is loaded, because the viewport's size is handed to
  // loadPageImage as the size to decode for.
  container.resize(400, 560);
  container.setIMAGEFIT(true);
  timer.restart();
  container.setIMAGE(pages::loadPageImage(source, "00000001.JPG", container.viewport()->size()));
  (void)container.grab();
  const double fitted = milliseconds(timer);
  std::printf(
      "A4 300 dpi, medians of %d interleaved samples: bare read %.1f ms; ZOOMWINDOW to first paint %.1f ms, "
      "ratio %.2f (goal <= 1.3); fitted form %.1f ms, ratio %.2f (goal <= 1)\n",
      runs, bareRead, zoomWindow, zoomWindow / bareRead, fitted, fitted / bareRead);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication is constructed, which is when Qt picks its platform plugin;
  // this way no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir root;
  storeBench(root.path());
  // Asking for fewer than 7 runs still takes 7, so the medians rest on enough samples; the default
  // is 9.
  viewBench(root.path(), std::max(7, benchfixture::option(argc, argv, "runs", 9)));
  return 0;
}
