/*
 * Exercises how a field spec runs its list of checks, against an in-memory control or a bare
 * value. A check returns nothing when the value passes and a HyperLabel when it fails; VALID keeps
 * that failure as STATUS and writes its text to the control's owner. Each of the first three tests
 * reuses one spec across several calls, so the order of steps matters: STATUS and the run counters
 * carry over from one step to the next.
 */
#include "data/myfieldspec.h"

#include <gtest/gtest.h>

namespace {

using data::CheckArguments;
using data::CheckInput;
using data::HyperLabel;

class RecordingOwner : public data::ValidationOwner {
 public:
  void setERRORTEXT(const QString& text) override {
    errorText = text;
    ++writes;
  }
  QString errorText;
  // Counted apart from the text, because errorText keeps the last failure and could not show that
  // a later run wrote nothing.
  int writes = 0;
};

class FakeControl : public data::ValidatedControl {
 public:
  explicit FakeControl(QVariant value, data::ValidationOwner* owner)
      : value_(std::move(value)), owner_(owner) {}
  QVariant VALUE() const override { return value_; }
  QString TEXTVALUE() const override { return value_.toString(); }
  data::ValidationOwner* owner() const override { return owner_; }

 private:
  QVariant value_;
  // Not owned: the owner must outlive the control, which the tests often build as a temporary
  // inside the VALID call.
  data::ValidationOwner* owner_;
};

// NOTEMPTY as the windows attach it: fails on an empty text.
data::Check failingOnEmpty(const QString& caption, const QString& description, int* runs = nullptr) {
  // Captures by copy, so the check can outlive this call; the counter behind runs is only pointed
  // to and must live as long as the check may run.
  return [=](const CheckInput& input, const CheckArguments&) -> std::optional<HyperLabel> {
    if (runs) ++*runs;
    // Trimmed first, so a text of blanks alone fails like an empty one.
    if (!input.value.toString().trimmed().isEmpty()) return std::nullopt;
    return HyperLabel{QStringLiteral("ERROR"), caption, description, {}, 0};
  };
}

TEST(MyFieldSpecTest, FirstFailureStopsTheListAndWritesCaptionBlankDescription) {
  data::CHAR3 fieldSpec;
  int secondRuns = 0;
  fieldSpec.APPENDVALIDATION(failingOnEmpty(QStringLiteral("Data error "), QStringLiteral("Inserire valore")));
  fieldSpec.APPENDVALIDATION(failingOnEmpty(QStringLiteral("Other"), QStringLiteral("second"), &secondRuns));
  RecordingOwner owner;

  EXPECT_FALSE(fieldSpec.VALID(FakeControl(QString(), &owner)));
  // The caption brings its own trailing blank and the join adds another.
  EXPECT_EQ(owner.errorText, QStringLiteral("Data error  Inserire valore"));  // two blanks between
  // The second check would fail on the empty text too, so zero runs shows that the list stopped at
  // the first failure.
  EXPECT_EQ(secondRuns, 0);
  ASSERT_TRUE(fieldSpec.STATUS().has_value());
  EXPECT_EQ(fieldSpec.STATUS()->name, QStringLiteral("ERROR"));

  owner.writes = 0;
  EXPECT_TRUE(fieldSpec.VALID(FakeControl(QStringLiteral("ABC"), &owner)));
  EXPECT_EQ(secondRuns, 1);
  EXPECT_EQ(owner.writes, 0);
  EXPECT_FALSE(fieldSpec.STATUS().has_value());
}

TEST(MyFieldSpecTest, ReplacedListRunsOnlyTheNewCheckAndEmptyListAnswersFromStatus) {
  data::CHAR6 fieldSpec;
  int oldRuns = 0;
  int newRuns = 0;
  fieldSpec.APPENDVALIDATION(failingOnEmpty(QStringLiteral("a"), QStringLiteral("b"), &oldRuns));
  RecordingOwner owner;
  EXPECT_FALSE(fieldSpec.VALID(FakeControl(QString(), &owner)));

  fieldSpec.DELETEALLVALIDATIONS();
  EXPECT_EQ(fieldSpec.checkCount(), 0);
  // No checks: the last STATUS (a failure) still answers, and no text is written.
  owner.writes = 0;
  // "x" would have passed the deleted check, so false can only come from the kept STATUS.
  EXPECT_FALSE(fieldSpec.VALID(FakeControl(QStringLiteral("x"), &owner)));
  EXPECT_EQ(owner.writes, 0);

  fieldSpec.APPENDVALIDATION(failingOnEmpty(QStringLiteral("c"), QStringLiteral("d"), &newRuns));
  EXPECT_TRUE(fieldSpec.VALID(FakeControl(QStringLiteral("x"), &owner)));
  // Still the single run from before the deletion.
  EXPECT_EQ(oldRuns, 1);
  EXPECT_EQ(newRuns, 1);
}

TEST(MyFieldSpecTest, ExtraArgumentsReachTheCheckAndBareValueRuns) {
  data::CHAR3 fieldSpec;
  CheckArguments seen;
  // Starts true, so that false afterwards proves the check ran and was given no control.
  bool sawControl = true;
  fieldSpec.APPENDVALIDATION(
      [&](const CheckInput& input, const CheckArguments& arguments) -> std::optional<HyperLabel> {
        seen = arguments;
        sawControl = input.control != nullptr;
        if (input.value.toString() == QStringLiteral("BAD"))
          return HyperLabel{QStringLiteral("ERROR"), {}, {}, {}, 0};
        return std::nullopt;
      },
      CheckArguments{QStringLiteral("A01"), 7});
  EXPECT_TRUE(fieldSpec.VALOREVALIDO(QStringLiteral("OK")));
  EXPECT_FALSE(sawControl);
  EXPECT_EQ(seen[0].toString(), QStringLiteral("A01"));
  EXPECT_EQ(seen[1].toInt(), 7);
  // Only two arguments were attached; the next slot reads as an invalid QVariant.
  EXPECT_FALSE(seen[2].isValid());
  EXPECT_FALSE(fieldSpec.VALOREVALIDO(QStringLiteral("BAD")));

  int boxes = 0;
  const auto box = [&](const HyperLabel&) { ++boxes; };
  EXPECT_FALSE(fieldSpec.PERFORMVALIDATIONS1({}, QStringLiteral("BAD"), box));
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(fieldSpec.STATUS().has_value());  // cleared at the end
  // With this set, the same "BAD" is accepted and the box callback stays silent, so boxes remains
  // 1.
  fieldSpec.OKVALIDATION = true;
  EXPECT_TRUE(fieldSpec.PERFORMVALIDATIONS1({}, QStringLiteral("BAD"), box));
  EXPECT_EQ(boxes, 1);
}

TEST(MyFieldSpecTest, ReadyMadeSpecsAndSwitchedOffPlatformRules) {
  struct Case {
    std::unique_ptr<data::MYFIELDSPEC> fieldSpec;
    const char* name;
    char type;
    int length;
  };
  // A plain array filled in place, since the unique_ptr member makes a Case impossible to copy.
  Case cases[] = {{std::make_unique<data::CHAR3>(), "CHAR3", 'C', 3},
                  {std::make_unique<data::CHAR5>(), "CHAR5", 'C', 5},
                  {std::make_unique<data::CHAR6>(), "CHAR6", 'C', 6},
                  {std::make_unique<data::CHAR10>(), "CHAR10", 'C', 10},
                  {std::make_unique<data::FCOMBO>(), "FCombo", 'C', 15},
                  {std::make_unique<data::FMYDATE>(), "FMyDate", 'D', 8}};
  for (auto& c : cases) {
    EXPECT_EQ(c.fieldSpec->label().name, QString::fromLatin1(c.name));
    EXPECT_TRUE(c.fieldSpec->label().caption.isEmpty());
    EXPECT_EQ(c.fieldSpec->typeLetter(), QLatin1Char(c.type));
    EXPECT_EQ(c.fieldSpec->length(), c.length);
    EXPECT_EQ(c.fieldSpec->decimals(), 0);
    // A null value passes both calls, whatever the spec's type and length.
    EXPECT_TRUE(c.fieldSpec->PERFORMVALIDATIONS(QVariant()));
    EXPECT_TRUE(c.fieldSpec->VALIDATE(QVariant()));
    EXPECT_FALSE(c.fieldSpec->FORCEUPPER());
  }
}

}  // namespace
