#include "data/search_output.h"

#include "data/searchserver.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace data {

QString nextTmpNumber() {
  static std::atomic<unsigned> counter{0};
  return QString::number(::getpid()) + QString::number(++counter).rightJustified(3, QLatin1Char('0'));
}

void eraseWithMemo(const QString& dbf) {
  const QString memo = xbase::files::sibling(dbf, QStringLiteral(".fpt"));
  QFile::remove(dbf);
  if (!memo.isEmpty()) QFile::remove(memo);
}

SEARCHSERVER::~SEARCHSERVER() {
  // Closed while the full-text index is still here: a change that the close
  // writes has its entry noted and stored like any other.
  (void)close();
  // The temporary files live no longer than their server.
  if (heldBags_.empty() && tmpTableMade_.isEmpty()) return;
  for (const QString& stem : {CTMPBAGFWD, CTMPBAGREV}) eraseTmpBag(stem);
  if (!tmpTableMade_.isEmpty()) eraseWithMemo(tmpTableMade_);
}

QString SEARCHSERVER::drawTmpStem() {
  QString stem;
  do {
    stem = QStringLiteral("TMP") + nextTmpNumber();
  } while (!xbase::files::findInFolder(S_PATH, stem + CTMPBAGEXT).isEmpty());
  return stem;
}

void SEARCHSERVER::eraseTmpBag(const QString& stem) {
  if (stem.isEmpty()) return;
  const QString path = tmpBagPath(stem);
  (void)closeBag(path);
  const auto held = std::find_if(heldBags_.begin(), heldBags_.end(),
                                 [&](const std::unique_ptr<TmpBagHold>& bag) { return bag->stem == stem; });
  if (held == heldBags_.end()) return;  // never ours: another program's name
  QFile::remove(path);
  heldBags_.erase(held);
}

bool SEARCHSERVER::S_TMPINDEXCREATE(bool reverse) {
  const QString forward = drawTmpStem();
  const QString backward = drawTmpStem();
  CTMPKEYEXPR = orderKeyExpression();
  if (CTMPKEYEXPR.isEmpty()) CTMPKEYEXPR = QStringLiteral("recno()");
  bool made = true;
  const auto make = [&](const QString& tag, const QString& stem, const xbase::OrderOptions& options) {
    if (const xbase::Status s = createOrder(tag, tmpBagPath(stem), CTMPKEYEXPR, options); !s.ok()) {
      errorBox(s.failure().step == xbase::FileStep::None
                   ? texts::text(2003).arg(tmpBagPath(stem)) + QStringLiteral(" (") + s.message() + u')'
                   : failureReason(s));
      made = false;
      return;
    }
    auto held = std::make_unique<TmpBagHold>();
    held->stem = stem;
    if (auto handle = xbase::FileHandle::open(tmpBagPath(stem), xbase::FileHandle::Access::ReadWrite);
        handle.ok()) {
      held->handle = std::move(handle).value();
      (void)xbase::locks::acquire(held->hold, held->handle.fd(), kTmpBagHoldOffset, 1,
                                  xbase::locks::Mode::Shared, 0);
    }
    heldBags_.push_back(std::move(held));
  };
  make(QStringLiteral("ZEFTS"), forward, {.custom = true});
  if (reverse) make(QStringLiteral("ZEFTSREV"), backward, {.descending = true, .custom = true});
  eraseTmpBag(CTMPBAGFWD);
  eraseTmpBag(CTMPBAGREV);
  CTMPBAGFWD = forward;
  CTMPBAGREV = backward;
  // The hits in their key order control the table, as a new order does.
  if (made) (void)setOrder(u"ZEFTS");
  return made;
}

QString SEARCHSERVER::tmpTablePath() const {
  QString name = S_TMPDBFNAME;
  if (tmpNumber_.isEmpty()) tmpNumber_ = nextTmpNumber();
  name.replace(QLatin1String("$$$$"), tmpNumber_);
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".DBF");
  // A bare name lies in the archive folder, never in the process's current one.
  return QDir::isAbsolutePath(name) ? name : S_PATH + name;
}

bool SEARCHSERVER::S_TMPDATABASE() {
  const QString path = tmpTablePath();
  // Only a file of our own making is replaced: the name could be a table's.
  const QFileInfo info(path);
  if (path != tmpTableMade_ &&
      !xbase::files::findInFolder(info.absolutePath() + u'/', info.fileName()).isEmpty()) {
    errorBox(texts::text(2003).arg(path) + QStringLiteral(": ") + texts::text(2099));
    return false;
  }
  QList<xbase::FieldDef> fields;
  for (int position = 1; position <= fieldCount(); ++position) fields << fieldDef(position);
  if (!xbase::Table::create(path, fields, true).ok()) return false;
  tmpTableMade_ = path;
  xbase::Table copy;
  if (!copy.open(path, {.shared = false, .readOnly = false}).ok()) return false;
  const bool copied = copy.appendFrom(*this).ok();
  return copy.close().ok() && copied;
}

void SEARCHSERVER::S_CLOSESERVER() {
  (void)S_CLOSE();
  (void)close();
  for (const QString& stem : {CTMPBAGFWD, CTMPBAGREV}) eraseTmpBag(stem);
  if (!tmpTableMade_.isEmpty()) eraseWithMemo(tmpTableMade_);
  tmpTableMade_.clear();
  // Bags other programs left behind; one that a live search holds stays.
  for (const QString& name : xbase::files::matching(S_PATH, QStringLiteral("TMP*.CDX"))) {
    auto handle = xbase::FileHandle::open(S_PATH + name, xbase::FileHandle::Access::ReadWrite);
    if (!handle.ok()) continue;
    xbase::locks::HeldLock sweep;
    if (xbase::locks::acquire(sweep, handle.value().fd(), kTmpBagHoldOffset, 1, xbase::locks::Mode::Exclusive,
                              0)
            .ok())
      QFile::remove(S_PATH + name);
  }
}

}  // namespace data
