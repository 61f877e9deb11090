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
  // the subjects lookup work area SOGGETTILK.
  void setSubjectLookup(SubjectLookup lookup) { subjectLookup_ = std::move(lookup); }

 private:
  SubjectLookup subjectLookup_;
};

// The record text of the record `table` stands on.
QString documentRecordText(const xbase::Navigator& table, const SubjectLookup& subjectName);

// The subject's name for a code as the record text needs it: through the
// lookup that the program installed (LOOKUPSOGGETTI over the work area
// SOGGETTILK, which moves only that work area); "" when none is installed or
// the code is unknown.
QString lookupSubjectNameInWorkArea(const QString& paddedCode);
// Installs the subject lookup every new DOCUMENTI object uses by default.
void setDefaultSubjectLookup(SubjectLookup lookup);

}  // namespace data
