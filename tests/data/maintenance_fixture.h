/*
 * Writes small DBF tables to disk, reads them back as text or raw bytes, and stands in for the
 * user and for a second station while maintenance code runs on them. A test fills tables through
 * makeTable or makeClassTable, runs the operation with a RecordingFeedback, then compares column()
 * or snapshot() and the recorded calls. HeldElsewhere forks a child that keeps a table open, so
 * that sharing conflicts come from a real second process.
 */
#pragma once

// Shared pieces of the archive-maintenance tests: a data folder made the
// runtime's default folder, tables built from their class descriptions,
// a recording feedback, and a table held open by another process.

#include "data/fielddesc.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "platform/xbase/xbase_test_tables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace maintenancetest {

using Row = std::map<QString, xbase::Value>;

// Evaluates the expression once. ASSERT_TRUE returns from the enclosing function, so the macro
// fits only functions returning void, and a failure inside a helper ends that helper but not the
// test that called it.
#define MT_ASSERT_OK(expr)                                            \
  do {                                                                \
    const auto mtStatus_ = (expr);                                    \
    ASSERT_TRUE(mtStatus_.ok()) << mtStatus_.message().toStdString(); \
  } while (0)

class ArchiveFolder : public xbasetest::TableFolder {
 protected:
  QString folder() const { return dir_.path() + QLatin1Char('/'); }
  // A file that cannot be opened gives an empty array, just as an empty file does.
  QByteArray bytes(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Keyed by file name, so comparing two snapshots with == catches added and removed files as well
  // as changed bytes.
  std::map<QString, QByteArray> snapshot() const {
    std::map<QString, QByteArray> files;
    for (const QString& name : entries()) files[name] = bytes(name);
    return files;
  }

  // A table file `fileName` with `fields`, holding `rows`; the rows whose
  // index is in `deleted` are marked deleted.
  static void makeTable(const QString& file, const QList<xbase::FieldDef>& fields,
                        const std::vector<Row>& rows, const std::vector<int>& deleted = {}) {
    MT_ASSERT_OK(xbase::Table::create(file, fields, true));
    xbase::Table table;
    MT_ASSERT_OK(table.open(file, {.shared = false, .readOnly = false}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      MT_ASSERT_OK(table.append());
      // Row is a map, so the fields are put in name order, whatever order the test lists them in.
      for (const auto& [field, value] : rows[i]) MT_ASSERT_OK(table.fieldPut(field, value));
      // Indexes count from 0 while records count from 1: deleted = {1} marks record 2.
      if (std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) != deleted.end()) {
        MT_ASSERT_OK(table.delete_());
      }
      MT_ASSERT_OK(table.commit());
    }
    MT_ASSERT_OK(table.close());
  }
  // The class's own file with the class's structure.
  void makeClassTable(const char* className, const std::vector<Row>& rows,
                      const std::vector<int>& deleted = {}) {
    const auto* description = data::findTableDescription(QString::fromLatin1(className));
    // Stops here on an unknown class, before the pointer is dereferenced below.
    ASSERT_NE(description, nullptr) << className;
    makeTable(path(QString::fromLatin1(description->fileName)), data::structureOf(*description), rows,
              deleted);
  }

  // Every record (deleted ones included) as the values of `field`.
  static QStringList column(const QString& file, const QString& field, bool withDeleted = false) {
    // deletedHidden is shared by the whole process, so it is saved here and put back before the
    // return; an early return between the two would leak the change into later tests.
    const bool hidden = xbase::settings().deletedHidden;
    xbase::settings().deletedHidden = !withDeleted;
    QStringList values;
    xbase::Table table;
    // A table that fails to open yields an empty list, the same as a table without records.
    if (table.open(file, {.shared = true, .readOnly = true}).ok()) {
      for (auto status = table.goTop(); status.ok() && !table.eof(); status = table.skip(1)) {
        const xbase::Value value = table.fieldGet(field).valueOr(xbase::Value());
        values << (value.isNumber() ? QString::number(value.toNumber()) : value.toString().trimmed());
      }
    }
    xbase::settings().deletedHidden = hidden;
    return values;
  }
};

class RecordingFeedback : public data::MaintenanceFeedback {
 public:
  void progressOpen(int entries) override { events << QStringLiteral("open %1").arg(entries); }
  void progressLabel(const QString& label) override { events << QStringLiteral("label ") + label; }
  void progressStep() override { events << QStringLiteral("step"); }
  void progressClose() override { events << QStringLiteral("close"); }
  void beep() override { events << QStringLiteral("beep"); }
  void progressRecords(const QString& label, qint64 done, qint64 total) override {
    records << QStringLiteral("%1 %2/%3").arg(label).arg(done).arg(total);
  }
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override {
    boxes << caption + QLatin1Char('|') + text;
    // Runs after the box is recorded and before the reply is picked, so a callback can still
    // release a held table or add a reply.
    if (onBox) onBox();
    // Replies are used up in order; once none are left, each further box gets Ignore.
    if (replies.empty()) return data::FailureReply::Ignore;
    const auto reply = replies.front();
    replies.erase(replies.begin());
    return reply;
  }

  QStringList events;
  QStringList records;  // the records gone through, as "label done/total"
  QStringList boxes;
  std::vector<data::FailureReply> replies;
  std::function<void()> onBox;
};

// Another process that holds a table open (shared) until released.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const QString& file) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    const QByteArray name = file.toLocal8Bit();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      xbase::Table table;
      const char ok =
          table.open(QString::fromLocal8Bit(name), {.shared = true, .readOnly = false}).ok() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      // Blocks until release() closes the parent's write end, which ends the read. The child
      // closed its own copy of that end above; otherwise the end would never come.
      char byte;
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    // Stays 'n' if the child dies before writing, so holding() is then false.
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    holding_ = ok == 'y';
  }
  ~HeldElsewhere() { release(); }
  bool holding() const { return holding_; }
  void release() {
    // Covers a failed fork as well as a second call, such as the destructor after an explicit
    // release().
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool holding_ = false;
};

}  // namespace maintenancetest
