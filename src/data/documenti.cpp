/*
 * Supplies the record text of a document to the full-text upkeep in SEARCHSERVER, both for single
 * records and for passes over the whole table. Single records find the subject's name through a
 * lookup; a pass first tries to read all the names into memory and falls back to the lookup. The
 * default lookup and reader are shared by the whole program and consulted at each call, so
 * installing them also reaches objects made earlier.
 */
#include "data/documenti.h"

#include <memory>

namespace data {

DOCUMENTI::DOCUMENTI()
    : SEARCHSERVER(*findTableDescription(u"DOCUMENTI")),
      subjectLookup_(lookupSubjectNameInWorkArea),
      subjectNames_(readSubjectNamesInWorkArea) {}

void DOCUMENTI::PREINIT() {
  // The block captures the object and not the lookup, so a later setSubjectLookup takes effect
  // without setting the block again.
  S_BLOCK = [this](const xbase::Navigator& table) { return documentRecordText(table, subjectLookup_); };
  S_OUTPUTTYPE = 2;
}

void DOCUMENTI::POSTINIT() {
  setConcurrencyControl(xbase::ConcurrencyControl::None);
}

SEARCHSERVER::Block DOCUMENTI::fillBlock() {
  return checkTexts().whole;
}

SEARCHSERVER::CheckTexts DOCUMENTI::checkTexts() {
  std::optional<SubjectNames> read = subjectNames_ ? subjectNames_() : std::nullopt;
  // The base class is named explicitly: the override of fillBlock calls checkTexts and would never
  // return.
  if (!read) return {SEARCHSERVER::fillBlock(), {}};
  // Both blocks share ownership of the names, which therefore outlive this call as long as either
  // block is kept.
  const auto names = std::make_shared<const SubjectNames>(std::move(*read));
  const SubjectLookup subjectName = [names](const QString& code) { return names->value(code); };
  return {[subjectName](const xbase::Navigator& table) { return documentRecordText(table, subjectName); },
          [subjectName](const xbase::Navigator& table) {
            return documentRecordText(
                [&table](const QString& name) {
                  // The note is answered as an empty value without reading the field; its place
                  // between the separators stays.
                  return name == u"MYNOTA" ? xbase::Value() : table.fieldGet(name).valueOr(xbase::Value());
                },
                subjectName);
          }};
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
