#pragma once

// The hooks an edit's owner window may offer (see PICTURESLE): Escape and the
// focus moves of the Up and Down arrows. An edit calls only what its owner
// offers; the owner is the first window up the parent chain that has hooks.

class QWidget;

namespace ui {

class EditOwner {
 public:
  virtual ~EditOwner() = default;
  virtual bool offersESCAPE() const { return false; }
  virtual bool offersFOCUSNEXT() const { return false; }
  virtual bool offersFOCUSPREVIOUS() const { return false; }
  virtual void ESCAPE() {}
  virtual void FOCUSNEXT(QWidget* control) {}
  virtual void FOCUSPREVIOUS(QWidget* control) {}
};

// The first parent of control (not control itself) that offers edit hooks.
EditOwner* findEditOwner(const QWidget* control);

}  // namespace ui
