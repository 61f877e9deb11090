/*
 * Runs a field spec's attached checks in order and stops at the first that answers a label. VALID
 * and PERFORMVALIDATIONS1 pass each result through STATUS, which VALID leaves set for its caller
 * and PERFORMVALIDATIONS1 clears after its checks; VALOREVALIDO judges a value without touching
 * it. The constructors at the end only fix a name, type and width.
 */
#include "data/myfieldspec.h"

namespace data {

namespace {

HyperLabel bareLabel(const char* name) {
  return HyperLabel{QString::fromLatin1(name), {}, {}, {}, 0};
}

}  // namespace

MYFIELDSPEC::MYFIELDSPEC(HyperLabel label, xbase::FieldType type, int length, int decimals)
    : EXTFIELDSPEC(QStringLiteral("MYFIELDSPEC"), std::move(label), type, length, decimals) {}

MYFIELDSPEC& MYFIELDSPEC::APPENDVALIDATION(Check check, CheckArguments arguments) {
  // Both lists grow and empty together: check i is called with arguments i, so changing one list
  // alone would pair checks with the wrong values.
  checks_.push_back(std::move(check));
  arguments_.push_back(std::move(arguments));
  return *this;
}

MYFIELDSPEC& MYFIELDSPEC::DELETEALLVALIDATIONS() {
  checks_.clear();
  arguments_.clear();
  return *this;
}

bool MYFIELDSPEC::runChecks(const CheckInput& input) {
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    setSTATUS(checks_[i](input, arguments_[i]));
    if (STATUS()) return false;
  }
  return !STATUS();
}

bool MYFIELDSPEC::VALID(const ValidatedControl& control) {
  if (runChecks(CheckInput{&control, control.VALUE()})) return true;
  // With no checks, a failure found here is left over from an earlier call, so it is not written
  // to the owner again.
  if (STATUS() && !checks_.empty()) {
    if (ValidationOwner* owner = control.owner()) {
      owner->setERRORTEXT(STATUS()->caption + QLatin1Char(' ') + STATUS()->description);
    }
  }
  return false;
}

bool MYFIELDSPEC::VALOREVALIDO(const QVariant& value) {
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    if (checks_[i](CheckInput{nullptr, value}, arguments_[i])) return false;
  }
  return true;
}

bool MYFIELDSPEC::PERFORMVALIDATIONS1(const QVariant&, const QVariant& value,
                                      const std::function<void(const HyperLabel&)>& showStopBox) {
  // Returns before STATUS is touched, so an earlier failure stays in it.
  if (OKVALIDATION) return true;
  bool passed = true;
  for (std::size_t i = 0; i < checks_.size() && passed; ++i) {
    setSTATUS(checks_[i](CheckInput{nullptr, value}, arguments_[i]));
    if (STATUS()) {
      if (showStopBox) showStopBox(*STATUS());
      passed = false;
    }
  }
  // Left in place, a failure would make a later VALID without checks answer false.
  setSTATUS(std::nullopt);
  return passed;
}

CHAR3::CHAR3()
    : MYFIELDSPEC(QStringLiteral("CHAR3"), bareLabel("CHAR3"), xbase::FieldType::Character, 3, 0) {}
CHAR5::CHAR5()
    : MYFIELDSPEC(QStringLiteral("CHAR5"), bareLabel("CHAR5"), xbase::FieldType::Character, 5, 0) {}
CHAR6::CHAR6()
    : MYFIELDSPEC(QStringLiteral("CHAR6"), bareLabel("CHAR6"), xbase::FieldType::Character, 6, 0) {}
CHAR10::CHAR10()
    : MYFIELDSPEC(QStringLiteral("CHAR10"), bareLabel("CHAR10"), xbase::FieldType::Character, 10, 0) {}
FCOMBO::FCOMBO()
    : MYFIELDSPEC(QStringLiteral("FCOMBO"), bareLabel("FCombo"), xbase::FieldType::Character, 15, 0) {}
FMYDATE::FMYDATE()
    : MYFIELDSPEC(QStringLiteral("FMYDATE"), bareLabel("FMyDate"), xbase::FieldType::Date, 8, 0) {}

}  // namespace data
