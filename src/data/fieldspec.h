#pragma once

// The field spec of a table field or an edit control, as the window library
// knows it: a label (name, caption, description, help context), the type
// letter, the length and the decimals, and the status of the last check.
// Table fields carry plain FieldSpecs; edit windows give their controls the
// validating family (myfieldspec.h).

#include "platform/xbase/value.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace data {

// The window library's label: a name and the texts shown for it. A caption
// that is a language text also keeps its text number, so a window can show
// the translated text at the moment of use (the caption holds the Italian
// default).
struct HyperLabel {
  QString name;
  QString caption;
  QString description;
  QString helpContext;
  int captionTextId = 0;  // 0: the caption is a fixed text

  bool operator==(const HyperLabel&) const = default;
};

class FieldSpec {
 public:
  FieldSpec(QString className, HyperLabel label, xbase::FieldType type, int length, int decimals)
      : className_(std::move(className)),
        label_(std::move(label)),
        type_(type),
        length_(length),
        decimals_(decimals) {}
  virtual ~FieldSpec() = default;

  // The class this field spec stands for, e.g. "DOCUMENTI_CODICE" or "CHAR3".
  const QString& className() const { return className_; }
  const HyperLabel& label() const { return label_; }
  // The label's name: the field name for table fields.
  const QString& name() const { return label_.name; }
  xbase::FieldType type() const { return type_; }
  QChar typeLetter() const { return QChar::fromLatin1(static_cast<char>(type_)); }
  int length() const { return length_; }
  int decimals() const { return decimals_; }
  // Whether an empty text means no value rather than the type's empty value
  // when a picture edit turns its text into a value. Off unless set.
  bool NULLABLE() const { return nullable_; }
  void setNULLABLE(bool nullable) { nullable_ = nullable; }

  // The result of the last check: empty when it passed, its error label when it failed.
  const std::optional<HyperLabel>& STATUS() const { return status_; }
  void setSTATUS(std::optional<HyperLabel> status) { status_ = std::move(status); }

  // The window library's own rules (required, picture, length, range). No
  // field spec of the system sets any, so they never fail.
  virtual bool PERFORMVALIDATIONS(const QVariant& value) { return true; }
  virtual bool VALIDATE(const QVariant& value) { return true; }

  // Same label, type, length and decimals (what a table's structure is built from).
  bool sameContent(const FieldSpec& other) const {
    return className_ == other.className_ && label_ == other.label_ && type_ == other.type_ &&
           length_ == other.length_ && decimals_ == other.decimals_;
  }

 private:
  QString className_;
  HyperLabel label_;
  xbase::FieldType type_;
  int length_;
  int decimals_;
  bool nullable_ = false;
  std::optional<HyperLabel> status_;
};

}  // namespace data
