#pragma once

// PICTURESLE: the single-line edit of the typed fields. With a picture
// template it feeds every key, paste, cut and deletion to its PictureEngine
// and shows the engine's buffer; without one (or read-only) it is the plain
// edit, whose styles (upper case, masked password, TEXTLIMIT) apply.
//
// Qt in place of the edit's window messages: one key event stands for
// key-down and character; the dialog-code queries for Escape, Up and Down
// are taken in event() and go to the owner's hooks (ui::EditOwner) when it
// offers them; key release is swallowed while there is a template; the
// clipboard is QClipboard plain text; a refusal beeps (QApplication::beep)
// and emits refused(). Insert flips one program-wide toggle, off at start.

#include "ui/controls/picture_engine.h"
#include "ui/controls/text_to_value.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/main_window_services.h"

#include "data/fieldspec.h"
#include "data/myfieldspec.h"

#include <QLineEdit>

#include <memory>

class PICTURESLE : public QLineEdit, public ui::ValueSide, public data::ValidatedControl {
  Q_OBJECT
 public:
  explicit PICTURESLE(QWidget* parent = nullptr);

  // FIELDSPEC: the type, length and decimals give the picture (the table's
  // field specs carry none); logicals then show false and numbers 0.
  // The field spec joins the window's validation through ui::attachFieldSpec.
  void setFIELDSPEC(std::shared_ptr<data::FieldSpec> fieldSpec);
  data::FieldSpec* FIELDSPEC() const { return fieldSpec_.get(); }

  QString PICTURE() const { return engine_.PICTURE(); }
  void setPICTURE(const QString& picture);
  QChar TYPE() const { return engine_.TYPE(); }
  void setTYPE(QChar letter) { engine_.setTYPE(letter); }
  int ITEMPLLEN() const { return engine_.ITEMPLLEN(); }
  int DECIMALPOS() const { return engine_.DECIMALPOS(); }
  const ui::PictureEngine& engine() const { return engine_; }

  // Base edit settings that keep their defaults in the program.
  int OVERWRITE = 1;
  bool ALLOWSELECTION = true;
  static bool insertToggle();

  // TEXTLIMIT: the plain edit's character limit.
  int TEXTLIMIT() const { return maxLength(); }
  void setTEXTLIMIT(int limit) { setMaxLength(limit); }
  // The upper-case edit style: typed letters become capitals.
  bool UPPERCASE() const { return upperCase_; }
  void setUPPERCASE(bool on);

  // Clipboard and undo through the typing rules. PASTE answers false
  // without text on the clipboard, CUT when nothing is selected.
  bool PASTE();
  bool CUT();
  void UNDO();

  // --- value side
  QString EMPTYVALUE() const { return engine_.EMPTYVALUE(); }
  const ui::OptionalValue& storedValue() const { return value_; }
  // USUALVALUE assign: shows a value (or none) through the picture.
  void setUSUALVALUE(const ui::OptionalValue& value);
  // __VALUE assign: what the data window loads; the edit is then unmodified.
  void setVALUE_(const ui::OptionalValue& value);
  // TEXTVALUE assign: a text put into the field by a window.
  void setTEXTVALUE(const QString& text);
  // __UPDATE: takes the typed text into the value (only when modified). An
  // impossible date is no date, its text kept for correcting.
  void UPDATE_();

  // A date edit whose text is not blank yet names no day ("31/02/26",
  // "12/  /26"): it reads as no date, so whoever stores it would drop it.
  bool holdsImpossibleDate() const;
  // Tells that it does, as a refused field is told: the invalid brush and
  // "Error: Data non valida: <text>" on the status bar, a box where there
  // is none; the focus comes here with the text selected for correcting.
  // The edit tells it itself, without the box and the focus, as the focus
  // leaves it; the mark goes once the text is a date or blank.
  void tellImpossibleDate();

  // ui::ValueSide
  QVariant controlValue() override;
  void setControlValue(const QVariant& value) override;
  // data::ValidatedControl
  QVariant VALUE() const override;
  QString TEXTVALUE() const override { return text(); }
  data::ValidationOwner* owner() const override;

 signals:
  // One refused key, character or deletion (the edit has beeped).
  void refused();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;

 private:
  bool pictureActive() const { return engine_.hasTemplate() && !isReadOnly(); }
  void syncIn();
  void syncOut();
  void showBuffer();
  void typeCharacter(QChar c);
  void postSelection(int start, int end);
  void refreshStyle();
  bool ownerHook(int key, bool call);
  QString valueText() const;
  // The field spec is NULLABLE; the type string TEXTTOVALUE takes then.
  bool nullable() const;
  QString conversionType() const;

  ui::PictureEngine engine_;
  std::shared_ptr<data::FieldSpec> fieldSpec_;
  ui::OptionalValue value_;
  bool upperCase_ = false;
  int refusalsShown_ = 0;
  // The impossible date's mark: its status text while it is shown.
  QString impossibleDateText() const;  // "Error: Data non valida: <text>"
  void markImpossibleDate();
  void unmarkImpossibleDate();
  std::unique_ptr<ui::StatusNote> impossibleDate_;
  mutable std::unique_ptr<data::ValidationOwner> ownerBridge_;
};

namespace ui {

// The first date edit under `window` holding an impossible date, told
// (PICTURESLE::tellImpossibleDate); false when there is none. A window that
// stores the dates it shows asks this first, and stores nothing while it
// answers true.
bool refuseImpossibleDate(QWidget* window);

}  // namespace ui
