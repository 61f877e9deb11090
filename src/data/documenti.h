#pragma once

// DOCUMENTI: the document catalogue, Document.dbf with its memo file and the
// index bag dOCUMENT (seven orders, chosen by number). Besides the table
// pattern it hands the full-text upkeep the record text of a document
// (documenttext.h) and switches automatic locking off: writers lock records
// themselves.

#include "data/documenttext.h"
#include "data/searchserver.h"

namespace data {

class DOCUMENTI : public SEARCHSERVER {
 public:
  DOCUMENTI();

  // Puts the record-text block in place and asks word searches for record numbers.
  void PREINIT() override;
  void POSTINIT() override;

  // The record text of the record the object stands on.
  QString recordText() const;

  // How the subject's name is found for the record text; by default through
  // the subjects lookup work area SOGGETTILK. `names`, when given, reads
  // every name at once for a pass over all documents (S_BUILD's fill),
  // which then seeks none.
  void setSubjectLookup(SubjectLookup lookup, SubjectNamesReader names = {}) {
    subjectLookup_ = std::move(lookup);
    subjectNames_ = std::move(names);
  }

 protected:
  // The fill's record text: the subjects' names read once, when they can be.
  Block fillBlock() override;
  CheckTexts checkTexts() override;

 private:
  SubjectLookup subjectLookup_;
  SubjectNamesReader subjectNames_;
};

// The record text of the record `table` stands on.
QString documentRecordText(const xbase::Navigator& table, const SubjectLookup& subjectName);

// The subject's name for a code as the record text needs it: through the
// lookup that the program installed (LOOKUPSOGGETTI over the work area
// SOGGETTILK, which moves only that work area); "" when none is installed or
// the code is unknown.
QString lookupSubjectNameInWorkArea(const QString& paddedCode);
// Every subject's name read at once through the reader the program installed
// with its lookup (the work area SOGGETTILK read whole); nullopt without one.
std::optional<SubjectNames> readSubjectNamesInWorkArea();
// Installs the subject lookup every new DOCUMENTI object uses by default,
// and the reader of every name at once that goes with it (none: a pass over
// all documents looks each one up).
void setDefaultSubjectLookup(SubjectLookup lookup, SubjectNamesReader names = {});

}  // namespace data
