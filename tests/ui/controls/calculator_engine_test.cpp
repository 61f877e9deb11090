/*
 * Drives the calculator engine without its dialog. Each case builds an engine, feeds it keys
 * through press() or calls its buttons directly, then compares the display text, the error flag,
 * the memory and the pending operation. The engine shares one piece of state with the rest of the
 * program, the decimals in xbase::settings(): a calculation reads them and may change them. The
 * fixture and several cases therefore set them again before building the next engine.
 */
#include "ui/controls/calculator_engine.h"

#include "platform/xbase/settings.h"

#include <gtest/gtest.h>

namespace {

using ui::CalculatorEngine;

// The program-wide decimals start at 2 for every case and are put back afterwards.
class Calculator : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = xbase::settings().decimals;
    xbase::settings().decimals = 2;
  }
  void TearDown() override { xbase::settings().decimals = saved_; }

  // Keys as on the dialog: digits and ".", operators, "=", "S" (Sq), "I" (1/x), "N" (+/-).
  static void press(CalculatorEngine& calc, const QString& keys) {
    // The keys go in strictly from left to right on one engine, so a second call continues where
    // the first stopped, with the same pending operation and error state.
    for (const QChar k : keys) {
      switch (k.unicode()) {
        case 'S':
          calc.BSQUAREROOT();
          break;
        case 'I':
          calc.BINVERT();
          break;
        case 'N':
          calc.BPLUSMINUS();
          break;
        case '=':
          calc.BEQUALS();
          break;
        case '+':
          calc.BPLUS();
          break;
        case '-':
          calc.BMINUS();
          break;
        case '*':
          calc.BTIMES();
          break;
        case '/':
          calc.BDIVIDE();
          break;
        case '%':
          calc.BPERCENT();
          break;
        case '^':
          calc.BPOWER();
          break;
        default:
          // Digits and the point take the same path, so a point is handled by the engine as an
          // entry character and not as a button.
          calc.digit(k);
      }
    }
  }
  // The engine pads the display on the left. Trimming lets a case name just the number; the cases
  // that check the padding or "Error" read display itself.
  static QString shown(const CalculatorEngine& calc) { return calc.display.trimmed(); }

 private:
  int saved_ = 2;
};

TEST_F(Calculator, OpensOnTheEditsValueAndHandsItsTextBack) {
  CalculatorEngine calc(QStringLiteral("12.5"));
  EXPECT_EQ(calc.display, QStringLiteral("        12.50"));
  calc.SAVEEXITBUTTON();
  EXPECT_EQ(calc.SEXPORT, QStringLiteral("        12.50"));

  // An empty text opens at zero with the two decimals in force. SEXPORT is empty here because
  // SAVEEXITBUTTON() has not been called on this engine.
  CalculatorEngine empty{QVariant(QString())};
  EXPECT_EQ(empty.display, QStringLiteral("           0.00"));
  EXPECT_TRUE(empty.SEXPORT.isEmpty());

  // The value must arrive as text: a QVariant holding the double 12.5 puts the engine in its error
  // state from the start.
  CalculatorEngine notText{QVariant(12.5)};
  EXPECT_EQ(notText.display, QStringLiteral("Error"));
  EXPECT_TRUE(notText.LERROR);

  // Text that is no number counts as zero too, but shows as 0.0 where the empty text shows 0.00.
  CalculatorEngine unreadable(QStringLiteral("abc"));
  EXPECT_EQ(shown(unreadable), QStringLiteral("0.0"));
}

TEST_F(Calculator, KeySequences) {
  struct Case {
    const char* keys;
    const char* shown;
  };
  // A repeated "=" goes on calculating from the result: 2+3 gives 5, then 7, then 14. After an
  // operator, 5% means 5% of the first number, so with 200 it stands for 10: 200+10, 200-10,
  // 200*10 and 200/10. With nothing pending, 50% waits for its base and "=" gives 100. A typed
  // entry keeps its own form ("-5"), while a result has at least one decimal ("5.0").
  const Case cases[] = {
      {"2+3=", "5.0"},      {"2+3==", "7.0"},    {"2+3===", "14.0"},   {"2+3+4=", "9.0"},
      {"200+5%", "210.0"},  {"200-5%", "190.0"}, {"200*5%", "2000.0"}, {"200/5%", "20.0"},
      {"50%200=", "100.0"}, {"2^10=", "1024.0"}, {"5N", "-5"},         {"5NN", "5"},
      {"12.5.", "125."},    {".5", "0.5"},       {"005", "05"},
  };
  for (const Case& c : cases) {
    // Results change the program-wide decimals, so without this reset a case would depend on the
    // ones before it.
    xbase::settings().decimals = 2;
    CalculatorEngine calc;
    press(calc, QString::fromLatin1(c.keys));
    EXPECT_EQ(shown(calc), QString::fromLatin1(c.shown)) << c.keys;
  }
}

TEST_F(Calculator, TheDecimalsFollowTheResultsAndStayChanged) {
  CalculatorEngine calc;
  // The root of 9 needs no more than one decimal, so the result is 3.0 and the setting itself
  // drops from 2 to 1.
  press(calc, QStringLiteral("9S"));
  EXPECT_EQ(shown(calc), QStringLiteral("3.0"));
  EXPECT_EQ(xbase::settings().decimals, 1);

  // One third has no exact decimal form, so the setting limits it: two decimals give 0.33, one
  // gives 0.3.
  xbase::settings().decimals = 2;
  CalculatorEngine third;
  press(third, QStringLiteral("3I"));
  EXPECT_EQ(shown(third), QStringLiteral("0.33"));
  xbase::settings().decimals = 1;
  CalculatorEngine coarse;
  press(coarse, QStringLiteral("3I"));
  EXPECT_EQ(shown(coarse), QStringLiteral("0.3"));

  xbase::settings().decimals = 2;
  // The setting can also grow: 0.0000004 needs seven decimals, and it goes from 2 to 7 so that the
  // digit is not lost.
  CalculatorEngine tiny;
  press(tiny, QStringLiteral("0.0000004="));
  EXPECT_EQ(shown(tiny), QStringLiteral("0.0000004"));
  EXPECT_EQ(xbase::settings().decimals, 7);
}

TEST_F(Calculator, ErrorsBlockOperationsUntilANewEntry) {
  // In order: the reciprocal of zero, a division by zero, the square root of -4, and -4 to the
  // power 0.5.
  const char* failing[] = {"0I", "5/0=", "4NS", "4N^.5="};
  for (const char* keys : failing) {
    CalculatorEngine calc;
    press(calc, QString::fromLatin1(keys));
    EXPECT_EQ(calc.display, QStringLiteral("Error")) << keys;
    EXPECT_TRUE(calc.LERROR) << keys;
    // An operator leaves the error standing. The digit further down starts a new entry and so
    // replaces the text and resets LERROR.
    press(calc, QStringLiteral("+"));
    EXPECT_EQ(calc.display, QStringLiteral("Error")) << keys;
    calc.displayCharacter(QLatin1Char('c'), 1);  // the keyboard's C waits for a new entry too
    EXPECT_EQ(calc.display, QStringLiteral("Error")) << keys;
    press(calc, QStringLiteral("5"));
    EXPECT_EQ(calc.display, QStringLiteral("5")) << keys;
    EXPECT_FALSE(calc.LERROR) << keys;
  }
  CalculatorEngine cleared;
  press(cleared, QStringLiteral("0I"));
  // Clearing the entry resets the text but leaves LERROR set; BCLEAR() resets the flag as well.
  cleared.BCLEARENTRY();
  EXPECT_EQ(cleared.display, QStringLiteral("0.0"));
  EXPECT_TRUE(cleared.LERROR);
  cleared.BCLEAR();
  EXPECT_FALSE(cleared.LERROR);
}

TEST_F(Calculator, Memory) {
  CalculatorEngine calc;
  press(calc, QStringLiteral("5"));
  // Each call adds the displayed 5, so the memory holds 10 after two.
  calc.BMEMPLUS();
  calc.BMEMPLUS();
  EXPECT_EQ(calc.FMEMORY, 10);
  EXPECT_EQ(calc.memoryText,
            QStringLiteral("M=") + (QString(10, QLatin1Char(' ')) + calc.FLOATTOSTRING(10)).right(15));
  // Recall puts 10 in place of the 7 just typed. Clearing that entry must leave the memory, the
  // pending plus and NSTATE alone, so that the addition can still be finished.
  press(calc, QStringLiteral("+7"));
  calc.BMEMRECALL();
  EXPECT_EQ(shown(calc), QStringLiteral("10.0"));
  calc.BCLEARENTRY();
  EXPECT_EQ(calc.FMEMORY, 10);
  EXPECT_EQ(calc.CPENDINGOP, QStringLiteral("+"));
  EXPECT_EQ(calc.NSTATE, 2);
  // 10 minus 10 leaves zero, which counts as an empty memory: its text goes, and a recall leaves
  // the display as it was.
  press(calc, QStringLiteral("10"));
  calc.BMEMMINUS();
  EXPECT_EQ(calc.FMEMORY, 0);
  EXPECT_TRUE(calc.memoryText.isEmpty());
  const QString before = calc.display;
  calc.BMEMRECALL();
  EXPECT_EQ(calc.display, before);

  press(calc, QStringLiteral("3"));
  calc.BMEMPLUS();
  // Unlike BCLEARENTRY(), BCLEAR() empties the memory too.
  calc.BCLEAR();
  EXPECT_EQ(calc.FMEMORY, 0);
  EXPECT_TRUE(calc.memoryText.isEmpty());
}

TEST_F(Calculator, TheDisplayKeepsOnePointAndOneLeadingZero) {
  CalculatorEngine calc;
  calc.displayCharacter(QLatin1Char('1'), 0);  // starts a new entry: the display empties
  EXPECT_TRUE(calc.display.isEmpty());
  // The newest point wins: the one after 12 is dropped, the digits close up, and the caret ends at
  // 3, before the point that is left.
  calc.EDITCHANGE(QStringLiteral("12.5."), 5);
  EXPECT_EQ(calc.display, QStringLiteral("125."));
  EXPECT_EQ(calc.caret, 3);
  calc.EDITCHANGE(QStringLiteral(".3"), 1);
  EXPECT_EQ(calc.display, QStringLiteral("0.3"));
  calc.EDITCHANGE(QStringLiteral("00"), 2);
  EXPECT_EQ(calc.display, QStringLiteral("0"));
  // Character 13 is the carriage return.
  calc.displayCharacter(QChar(13), 1);
  EXPECT_EQ(calc.NSTATE, 1);
}

}  // namespace
