#include "platform/xbase/table.h"

// Interface first; the DBF/FPT implementation follows.

namespace xbase {

namespace {
Status notOpen() {
  return Status(StatusCode::NotOpen, QStringLiteral("table not open"));
}
}  // namespace

struct Table::State {};

Table::Table() = default;
Table::~Table() = default;

Status Table::create(const QString&, const QList<FieldDef>&, bool) {
  return notOpen();
}
Status Table::open(const QString&, OpenOptions) {
  return openStatus_ = notOpen();
}
Status Table::close() {
  return {};
}
bool Table::used() const {
  return false;
}
QString Table::path() const {
  return {};
}
QString Table::memoPath() const {
  return {};
}
bool Table::shared() const {
  return false;
}
bool Table::readOnly() const {
  return false;
}
int Table::fieldCount() const {
  return 0;
}
FieldDef Table::fieldDef(int) const {
  return {};
}
int Table::fieldPos(QAnyStringView) const {
  return 0;
}
Result<Value> Table::fieldGet(int) const {
  return notOpen();
}
Status Table::fieldPut(int, const Value&) {
  return notOpen();
}
Status Table::goTop() {
  return notOpen();
}
Status Table::goBottom() {
  return notOpen();
}
Status Table::goTo(std::uint32_t) {
  return notOpen();
}
Status Table::skip(std::int64_t) {
  return notOpen();
}
bool Table::eof() const {
  return true;
}
bool Table::bof() const {
  return true;
}
std::uint32_t Table::recNo() const {
  return 0;
}
Result<std::uint32_t> Table::recCount() const {
  return notOpen();
}
Result<bool> Table::locate(const Condition&) {
  return notOpen();
}
Status Table::append(bool) {
  return notOpen();
}
Status Table::delete_() {
  return notOpen();
}
Status Table::recall() {
  return notOpen();
}
bool Table::deleted() const {
  return false;
}
Status Table::commit() {
  return notOpen();
}
Status Table::zap() {
  return notOpen();
}
Status Table::pack() {
  return notOpen();
}
Status Table::appendFrom(const QString&) {
  return notOpen();
}
Status Table::appendFrom(Table&) {
  return notOpen();
}
Status Table::lockRecord(std::uint32_t, bool) {
  return notOpen();
}
Status Table::lockFile() {
  return notOpen();
}
Status Table::unlock(std::uint32_t) {
  return notOpen();
}
Status Table::unlockAll() {
  return notOpen();
}
bool Table::isRecordLocked(std::uint32_t) const {
  return false;
}
bool Table::isFileLocked() const {
  return false;
}
void Table::setOrder(RecordOrder*) {}
RecordOrder* Table::order() const {
  return nullptr;
}
void Table::setFilter(Condition) {}
void Table::addRecordListener(RecordListener*) {}
void Table::removeRecordListener(RecordListener*) {}
QByteArrayView Table::recordBytes() const {
  return {};
}
int Table::recordLength() const {
  return 0;
}
Result<Value> Table::fieldFromRecord(QByteArrayView, int) const {
  return notOpen();
}

}  // namespace xbase
