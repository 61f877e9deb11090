#include "archive/document_fields.h"

#include "data/category_lists.h"
#include "ui/controls/choice_lists.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/control_additions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

namespace archive {

namespace {

template <class... Steps>
struct Overloaded : Steps... {
  using Steps::operator()...;
};

// Which control shows which field, one list for both ways; the category
// levels aside. A field without a control is passed over.
template <class Values, class Step>
void eachField(const DocumentFieldControls& controls, Values& values, const Step& step) {
  const auto field = [&step](auto* control, auto& value) {
    if (control) step(control, value);
  };
  field(controls.OGGETTO, values.OGGETTO);
  field(controls.MYNOTA, values.MYNOTA);
  field(controls.NUMERODOC, values.NUMERODOC);
  field(controls.SOGGETTO, values.SOGGETTO);
  field(controls.NSRIFERIM, values.NSRIFERIM);
  field(controls.WEBURL, values.WEBURL);
  field(controls.DATADOC, values.DATADOC);
  field(controls.SCADENZA, values.SCADENZA);
  field(controls.ESEGUITA, values.ESEGUITA);
  field(controls.SECURITY, values.SECURITY);
}

}  // namespace

DocumentValues readFields(const DocumentFieldControls& controls, const FieldReading& how) {
  DocumentValues values;
  eachField(controls, values,
            Overloaded{[](const QPlainTextEdit* edit, QString& value) { value = edit->toPlainText(); },
                       [&how](const PICTURESLE* edit, QString& value) {
                         value = how.edits == FieldReading::Edit::Value ? ui::VALUE(edit).toString()
                                                                        : edit->text();
                       },
                       [](const SLE_CAL* edit, xbase::Date& value) { value = edit->date(); },
                       [](const QCheckBox* box, bool& value) { value = box->isChecked(); },
                       [&how](const QComboBox* list, QString& value) {
                         value = how.trimSecurity ? list->currentText().trimmed() : list->currentText();
                       }});
  if (controls.TIPODOC[0]) {
    for (const QComboBox* level : controls.TIPODOC) {
      const QVariant code =
          how.categories == FieldReading::Category::Chosen ? ui::chosenValue(level) : level->currentData();
      values.TIPODOC += data::fixedWidth(code.toString(), 3);
    }
  }
  return values;
}

void showFields(const DocumentFieldControls& controls, const DocumentValues& stored, EditFilling how) {
  DocumentValues values = stored;
  values.MYNOTA = noteForEdit(stored.MYNOTA);  // the edit's line ends; a save stores CR LF again
  eachField(controls, values,
            Overloaded{[](QPlainTextEdit* edit, const QString& value) { edit->setPlainText(value); },
                       [how](PICTURESLE* edit, const QString& value) {
                         if (how == EditFilling::TextValue)
                           edit->setTEXTVALUE(value);
                         else
                           edit->setText(value);
                         // The field shows from its first character: a new text leaves the
                         // caret past its end, which would scroll a field wider than the edit
                         // (a web address and its blanks) to show nothing but the blanks.
                         edit->home(false);
                       },
                       [](SLE_CAL* edit, xbase::Date value) { edit->setDate(value); },
                       [](QCheckBox* box, bool value) { box->setChecked(value); },
                       // The list's blank entry is a space.
                       [](QComboBox* list, const QString& value) {
                         list->setCurrentText(value.isEmpty() ? QStringLiteral(" ") : value);
                       }});
}

}  // namespace archive
