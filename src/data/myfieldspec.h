#pragma once

// The validating field specs of the edit windows. The window library's fixed
// rules are switched off (EXTFIELDSPEC); instead a window attaches a list of
// checks to a control's field spec at run time and may replace it when the
// window changes mode (MYFIELDSPEC). CHAR3 ... FMYDATE are the ready-made
// field specs the windows give their code, password and date controls.
//
// A check looks at the control being validated (its VALUE, TEXTVALUE and
// owner) or, when run without a control, at a bare value, and answers
// nothing (acceptable) or an error label whose caption and description make
// the message.

#include "data/fieldspec.h"

#include <array>
#include <functional>
#include <vector>

namespace data {

// The window that holds a control and shows its error text.
class ValidationOwner {
 public:
  virtual ~ValidationOwner() = default;
  virtual void setERRORTEXT(const QString& text) = 0;
};

// What a check may ask of the control it validates.
class ValidatedControl {
 public:
  virtual ~ValidatedControl() = default;
  virtual QVariant VALUE() const = 0;
  virtual QString TEXTVALUE() const = 0;
  virtual ValidationOwner* owner() const = 0;
};

// What a check is given: the control (null when the check runs on a bare
// value) and the value to judge.
struct CheckInput {
  const ValidatedControl* control = nullptr;
  QVariant value;
};

// The six extra values given with a check (null QVariants where not given).
using CheckArguments = std::array<QVariant, 6>;
using Check = std::function<std::optional<HyperLabel>(const CheckInput&, const CheckArguments&)>;

class EXTFIELDSPEC : public FieldSpec {
 public:
  using FieldSpec::FieldSpec;

  // Stored only; nothing reads it.
  bool FORCEUPPER() const { return forceUpper_; }
  void setFORCEUPPER(bool on) { forceUpper_ = on; }

  bool PERFORMVALIDATIONS(const QVariant&) override { return true; }
  bool VALIDATE(const QVariant&) override { return true; }

 private:
  bool forceUpper_ = false;
};

class MYFIELDSPEC : public EXTFIELDSPEC {
 public:
  MYFIELDSPEC(HyperLabel label, xbase::FieldType type, int length, int decimals);
  MYFIELDSPEC(QString className, HyperLabel label, xbase::FieldType type, int length, int decimals)
      : EXTFIELDSPEC(std::move(className), std::move(label), type, length, decimals) {}

  // Appends a check and its extra values; returns the field spec.
  MYFIELDSPEC& APPENDVALIDATION(Check check, CheckArguments arguments = {});
  MYFIELDSPEC& DELETEALLVALIDATIONS();
  int checkCount() const { return static_cast<int>(checks_.size()); }

  // Runs the checks on the control in order; at the first failure writes
  // caption + " " + description into the owner's ERRORTEXT and stops. Answers
  // from STATUS, which is not cleared first: with no checks the previous
  // answer stands.
  bool VALID(const ValidatedControl& control);
  // Runs every check on the bare value; false at the first failure, no message.
  bool VALOREVALIDO(const QVariant& value);
  // As VALOREVALIDO, but passes at once when OKVALIDATION is set, shows the
  // failure through showStopBox (a stop-icon box), and clears STATUS at the end.
  bool PERFORMVALIDATIONS1(const QVariant& unused, const QVariant& value,
                           const std::function<void(const HyperLabel&)>& showStopBox);

  bool OKVALIDATION = false;

 private:
  // Runs the checks until one fails; STATUS holds the last result.
  bool runChecks(const CheckInput& input);

  std::vector<Check> checks_;
  std::vector<CheckArguments> arguments_;
};

// The ready-made validating field specs: no texts, only a name, type and width.
class CHAR3 : public MYFIELDSPEC {
 public:
  CHAR3();
};
class CHAR5 : public MYFIELDSPEC {
 public:
  CHAR5();
};
class CHAR6 : public MYFIELDSPEC {
 public:
  CHAR6();
};
class CHAR10 : public MYFIELDSPEC {
 public:
  CHAR10();
};
class FCOMBO : public MYFIELDSPEC {
 public:
  FCOMBO();
};
class FMYDATE : public MYFIELDSPEC {
 public:
  FMYDATE();
};

}  // namespace data
