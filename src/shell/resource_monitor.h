#pragma once

// FLOATWIN: the resource monitor, a small modeless diagnostic window. Every
// two seconds it shows the process's memory and resource figures (from /proc)
// and the allocator's (glibc mallinfo2); its list shows the aliases of the
// engine's open work areas, highest area number first.

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

namespace xbase {
class WorkAreas;
}

// The figures one refresh shows, in kilobytes unless said otherwise.
struct ResourceFigures {
  long long residentKb = 0;  // Syst.res.: resident set size
  long long openFiles = 0;   // GDI: open file descriptors (a count)
  long long virtualKb = 0;   // Mem. AXIT: virtual size
  long long threads = 0;     // Collection: threads (a count)
  long long memFreeKb = 0;   // Mem Free: memory available to programs
  long long memTotalKb = 0;  // Mem. Max: installed memory
  long long dynUsed = 0;     // allocator: bytes in use
  long long dynMax = 0;      // allocator: the largest size seen
  long long dynSize = 0;     // allocator: bytes taken from the system
  long long dynFree = 0;     // allocator: free bytes it holds
};

// Reads the figures of this process now.
ResourceFigures readResourceFigures();

class FLOATWIN : public QDialog {
  Q_OBJECT
 public:
  // `areas`: the work areas to list; by default the program's.
  explicit FLOATWIN(QWidget* owner, const xbase::WorkAreas* areas = nullptr);
  ~FLOATWIN() override;

  // The refresh of the figures.
  void UPDATEINFO();
  // The aliases of the open work areas, from area 1023 down to 1.
  QStringList SYSTEMSERVERS() const;
  // Fills the list with SYSTEMSERVERS().
  void OPENWAREA();
  // Stops the timer and ends the window.
  void ENDDIALOG(int result);

  // The buttons: give free allocator memory back to the system, and check it.
  void COLLECT();
  void SHRINK();
  void TESTMEMORY();

  int timerId() const { return timerId_; }
  QListWidget* SERVERLIST() const { return serverList_; }
  // The value label of a figure by its name symbol ("SYSTEM", "DYNUSED", ...; "DYNSIZE" for the size).
  QLabel* figure(const QString& name) const;

  static constexpr int kRefreshMilliseconds = 2000;

 protected:
  // The figures shown by a refresh (overridden by tests).
  virtual ResourceFigures figures() const { return readResourceFigures(); }
  void timerEvent(QTimerEvent* event) override;
  void done(int result) override;

 private:
  const xbase::WorkAreas& areas_;
  QMap<QString, QLabel*> values_;
  QListWidget* serverList_;
  int timerId_ = 0;
};
