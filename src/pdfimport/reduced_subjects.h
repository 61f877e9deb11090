#pragma once
// DWSOGGETTI of OrlixDocPDF: the subjects register reduced to what the
// import needs: every subject listed by description, no type choice, no
// print button, no client and supplier boxes (a new subject leaves them
// false, a change keeps what the row had). Saving is the register's own.
#include "archive/subjects_window.h"

namespace pdfimport {

class DWSOGGETTI : public ::DWSOGGETTI {
  Q_OBJECT
 public:
  explicit DWSOGGETTI(QWidget* owner);
  bool asksSubjectType() const override { return false; }
};

}  // namespace pdfimport
