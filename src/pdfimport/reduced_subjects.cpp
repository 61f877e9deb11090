/*
 * Hides the register's controls the import does without, sets type "T" and refreshes the text;
 * when USED() is false, it changes nothing.
 */
#include "pdfimport/reduced_subjects.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

namespace pdfimport {

DWSOGGETTI::DWSOGGETTI(QWidget* owner) : ::DWSOGGETTI(owner) {
  if (!USED()) return;
  ODCTIPOSOGGETTO->hide();
  OCCSTAMPA->hide();
  if (OTPTAB2SOGGETTI) {
    OTPTAB2SOGGETTI->CLIENTE->hide();
    OTPTAB2SOGGETTI->FORNITORE->hide();
  }
  setTIPOSOGGETTO(QStringLiteral("T"));
  REFRESHTEXT();
}

}  // namespace pdfimport
