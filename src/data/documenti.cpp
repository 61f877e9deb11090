#include "data/documenti.h"

namespace data {

DOCUMENTI::DOCUMENTI()
    : SEARCHSERVER(*findTableDescription(u"DOCUMENTI")),
      subjectLookup_(lookupSubjectNameInWorkArea),
      subjectNames_(readSubjectNamesInWorkArea) {}

void DOCUMENTI::PREINIT() {
  S_BLOCK = [this](const xbase::Navigator& table) { return documentRecordText(table, subjectLookup_); };
  S_OUTPUTTYPE = 2;
}

void DOCUMENTI::POSTINIT() {
  setConcurrencyControl(xbase::ConcurrencyControl::None);
}

SEARCHSERVER::Block DOCUMENTI::fillBlock() {
  std::optional<SubjectNames> names = subjectNames_ ? subjectNames_() : std::nullopt;
  if (!names) return SEARCHSERVER::fillBlock();
  return [names = std::move(*names)](const xbase::Navigator& table) {
    return documentRecordText(table, [&names](const QString& code) { return names.value(code); });
  };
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
SubjectNamesReader& defaultSubjectNames() {
  static SubjectNamesReader names;
  return names;
}
}  // namespace

QString lookupSubjectNameInWorkArea(const QString& paddedCode) {
  return defaultSubjectLookup() ? defaultSubjectLookup()(paddedCode) : QString();
}

std::optional<SubjectNames> readSubjectNamesInWorkArea() {
  return defaultSubjectNames() ? defaultSubjectNames()() : std::nullopt;
}

void setDefaultSubjectLookup(SubjectLookup lookup, SubjectNamesReader names) {
  defaultSubjectLookup() = std::move(lookup);
  defaultSubjectNames() = std::move(names);
}

}  // namespace data
