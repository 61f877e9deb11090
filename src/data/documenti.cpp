#include "data/documenti.h"

namespace data {

DOCUMENTI::DOCUMENTI()
    : SEARCHSERVER(*findTableDescription(u"DOCUMENTI")), subjectLookup_(lookupSubjectNameInWorkArea) {}

void DOCUMENTI::PREINIT() {
  S_BLOCK = [this](const xbase::Navigator& table) { return documentRecordText(table, subjectLookup_); };
  S_OUTPUTTYPE = 2;
}

void DOCUMENTI::POSTINIT() {
  setConcurrencyControl(xbase::ConcurrencyControl::None);
}

QString DOCUMENTI::recordText() const {
  return documentRecordText(*this, subjectLookup_);
}

QString documentRecordText(const xbase::Navigator& table, const SubjectLookup& subjectName) {
  return documentRecordText([&](const QString& name) { return table.fieldGet(name).valueOr(xbase::Value()); },
                            subjectName);
}

namespace {
SubjectLookup& defaultSubjectLookup() {
  static SubjectLookup lookup;
  return lookup;
}
}  // namespace

QString lookupSubjectNameInWorkArea(const QString& paddedCode) {
  return defaultSubjectLookup() ? defaultSubjectLookup()(paddedCode) : QString();
}

void setDefaultSubjectLookup(SubjectLookup lookup) {
  defaultSubjectLookup() = std::move(lookup);
}

}  // namespace data
