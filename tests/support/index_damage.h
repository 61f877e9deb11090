#pragma once

// Damage to one page of an index file, as a file whose bytes changed on the
// disc: for the tests of what the program tells and refuses when an index
// cannot be read. Header only: its users link the engine anyway.

#include "platform/xbase/cdx_bag.h"
#include "support/test_support.h"

#include <QFile>

#include <memory>

namespace testsupport {

enum class IndexPage {
  FirstOrderRoot,  // the root of its first order: a key count past the page
  OrderList,       // its list of orders: entries of no bytes, which no page lays out
};

// Damages that page of the index file at `path`; the pages that bags this
// process closed kept go with it. False when the file cannot be read or
// written back.
inline bool damageIndexPage(const QString& path, IndexPage page) {
  QByteArray bytes = readFile(path);
  if (bytes.size() < xbase::cdx::kTagHeaderSize + xbase::cdx::kPageSize) return false;
  auto* file = reinterpret_cast<std::uint8_t*>(bytes.data());
  if (page == IndexPage::OrderList) {
    file[xbase::cdx::readLe32(file + xbase::cdx::kHeaderRoot) + xbase::cdx::kLeafEntryBytes] = 0;
  } else {
    std::unique_ptr<xbase::cdx::Bag> bag;
    if (!xbase::cdx::Bag::open(QFile::encodeName(path).toStdString(), true, nullptr, bag).ok() ||
        !bag->tag(1))
      return false;
    xbase::cdx::writeLe16(file + bag->tag(1)->header().root + xbase::cdx::kNodeKeyCount, 900);
  }
  if (!writeFile(path, bytes)) return false;
  xbase::cdx::Bag::dropKeptPages();
  return true;
}

}  // namespace testsupport
