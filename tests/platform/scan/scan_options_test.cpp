/*
 * Checks how a scan request becomes option settings for a device, using option descriptors written
 * by hand instead of a scanner. The helpers build the descriptors, scan::planStep turns them and a
 * ScanRequest into a plan for one step, and applied flattens that plan to text so that values and
 * their order are compared together. A plan can also be refused, which differs from a plan that
 * merely has nothing to set, so the tests check both. The format table and the error texts are
 * checked on their own.
 */
#include "platform/scan/scan_options.h"
#include "platform/scan/scan_errors.h"

#include <gtest/gtest.h>

namespace {

using scan::OptionDescriptor;
using scan::OptionStep;
using scan::ScanRequest;
using Unit = OptionDescriptor::Unit;

// A settable option whose values run from 0 to the given maximum. The unit matters for geometry,
// where it decides whether a paper size can be used at all.
OptionDescriptor range(const char* name, Unit unit, double maximum) {
  OptionDescriptor option;
  option.name = name;
  option.type = OptionDescriptor::Type::Fixed;
  option.unit = unit;
  option.settable = true;
  option.minimum = 0;
  option.maximum = maximum;
  return option;
}

// An option that accepts only the listed texts, as "mode" and "source" do below. The list keeps
// the device's order, which the feeder test relies on.
OptionDescriptor strings(const char* name, const QStringList& values) {
  OptionDescriptor option;
  option.name = name;
  option.type = OptionDescriptor::Type::String;
  option.settable = true;
  option.strings = values;
  return option;
}

OptionDescriptor words(const char* name, const QList<double>& values) {
  OptionDescriptor option;
  option.name = name;
  option.type = OptionDescriptor::Type::Int;
  option.settable = true;
  option.words = values;
  return option;
}

// Both corners share the same limits, so the whole bed is tl at the minimum, 0, and br at the
// maximum.
scan::OptionDescriptors bed(Unit unit, double width, double height) {
  return {range("tl-x", unit, width), range("tl-y", unit, height), range("br-x", unit, width),
          range("br-y", unit, height)};
}

// The plan as "name=value" texts, in the order they are applied.
QStringList applied(const scan::StepPlan& plan) {
  QStringList texts;
  for (const scan::OptionSetting& setting : plan.settings) {
    // A setting holds either a text or a double. QString::number writes at most six significant
    // digits, so 18.415 cm planned as millimetres reads "184.15" and tiny floating-point
    // remainders do not upset the comparison.
    const QString value = std::holds_alternative<QString>(setting.value)
                              ? std::get<QString>(setting.value)
                              : QString::number(std::get<double>(setting.value));
    texts << QString::fromLatin1(setting.name) + QLatin1Char('=') + value;
  }
  return texts;
}

TEST(ScanFormats, EachFormatCodeHasItsFrameInCentimetres) {
  struct Case {
    int code;
    // Empty for code 0 and for codes outside the table, such as 8 and -1: they have no paper size.
    std::optional<QSizeF> frame;
  } cases[] = {{0, std::nullopt},         {1, QSizeF(21, 29.7)},      {2, QSizeF(14.8, 21)},
               {3, QSizeF(21, 14.8)},     {4, QSizeF(18.2, 25.7)},    {5, QSizeF(21.59, 35.56)},
               {6, QSizeF(21.59, 27.94)}, {7, QSizeF(18.415, 26.67)}, {8, std::nullopt},
               {-1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(scan::formatFrame(c.code), c.frame) << c.code;

  ScanRequest request;
  request.setFormat(1);
  EXPECT_EQ(request.frame, ScanRequest::Frame::Size);
  // Reuses the request on purpose: code 0 must replace the earlier Size frame and not leave A4 in
  // force.
  request.setFormat(0);
  EXPECT_EQ(request.frame, ScanRequest::Frame::WholeBed);
}

// Paper sizes are in centimetres and the bed in millimetres, so A4's 21 x 29.7 becomes br-x=210,
// br-y=297. A bed measured in pixels takes its full range instead, and that is not counted as a
// refusal.
TEST(ScanOptionPlan, TheFrameFollowsTheGeometryUnit) {
  struct Case {
    const char* what;
    Unit unit;
    int format;
    QStringList expected;
  } cases[] = {
      {"A4 on a millimetre bed", Unit::Millimetre, 1, {"tl-x=0", "tl-y=0", "br-x=210", "br-y=297"}},
      {"Executive", Unit::Millimetre, 7, {"tl-x=0", "tl-y=0", "br-x=184.15", "br-y=266.7"}},
      {"None: the whole bed", Unit::Millimetre, 0, {"tl-x=0", "tl-y=0", "br-x=215.9", "br-y=355.6"}},
      {"A4 on a pixel bed: the whole bed", Unit::Pixel, 1, {"tl-x=0", "tl-y=0", "br-x=2550", "br-y=3508"}},
  };
  for (const Case& c : cases) {
    // The millimetre bed is larger than A4 and Executive, so the expected numbers are the paper's
    // own and not the bed's limits.
    const double width = c.unit == Unit::Pixel ? 2550 : 215.9, height = c.unit == Unit::Pixel ? 3508 : 355.6;
    ScanRequest request;
    request.setFormat(c.format);
    const scan::StepPlan plan = scan::planStep(OptionStep::Frame, bed(c.unit, width, height), request);
    EXPECT_FALSE(plan.refused) << c.what;
    EXPECT_EQ(applied(plan), c.expected) << c.what;
  }
}

TEST(ScanOptionPlan, TheDevicesOwnFrameOrNoGeometrySetsNothing) {
  ScanRequest request;
  request.frame = ScanRequest::Frame::DeviceOwn;
  EXPECT_TRUE(scan::planStep(OptionStep::Frame, bed(Unit::Millimetre, 200, 200), request).settings.empty());
  // Moves the request off DeviceOwn, so the next plan is empty because the device has no geometry
  // options, not because no frame was asked for.
  request.setFormat(1);
  const scan::StepPlan sheetFed = scan::planStep(OptionStep::Frame, {words("depth", {8})}, request);
  EXPECT_TRUE(sheetFed.settings.empty());
  EXPECT_FALSE(sheetFed.refused);
}

// The mode comes before the depth in each expected list, and applied keeps that order. A refused
// pixel type must leave no settings at all, so the device stays in its current mode instead of
// being half changed.
TEST(ScanOptionPlan, PixelTypesBecomeModesAndDepths) {
  // Offers depth 1 as well, yet the lineart case expects no depth setting: one bit is asked for
  // only when grey has to stand in for lineart.
  const OptionDescriptor depths = words("depth", {1, 8, 16});
  struct Case {
    const char* what;
    scan::OptionDescriptors device;
    int pixelType;
    QStringList expected;
    // Kept apart from the expected settings because an empty plan alone does not tell a refusal
    // from a request that asked for nothing.
    bool refused;
  } cases[] = {
      {"B/W with a lineart mode",
       {strings("mode", {"Lineart", "Gray", "Color"}), depths},
       scan::PixelBlackWhite,
       {"mode=Lineart"},
       false},
      {"B/W without one: grey at one bit",
       {strings("mode", {"Gray", "Color"}), depths},
       scan::PixelBlackWhite,
       {"mode=Gray", "depth=1"},
       false},
      {"B/W without lineart or depth 1",
       {strings("mode", {"Gray", "Color"}), words("depth", {8})},
       scan::PixelBlackWhite,
       {},
       true},
      {"Gray",
       {strings("mode", {"Lineart", "Gray", "Color"}), depths},
       scan::PixelGray,
       {"mode=Gray", "depth=8"},
       false},
      {"RGB",
       {strings("mode", {"Lineart", "Gray", "Color"}), depths},
       scan::PixelRgb,
       {"mode=Color", "depth=8"},
       false},
      {"a backend's own mode names",
       {strings("mode", {"Black & White", "True Gray", "24bit Color"})},
       scan::PixelRgb,
       {"mode=24bit Color"},
       false},
      {"Palette", {strings("mode", {"Gray", "Color"}), depths}, scan::PixelPalette, {}, true},
      {"None", {strings("mode", {"Gray", "Color"}), depths}, scan::PixelNone, {}, true},
      {"no mode option", {depths}, scan::PixelGray, {}, true},
  };
  for (const Case& c : cases) {
    ScanRequest request;
    request.pixelType = c.pixelType;
    const scan::StepPlan plan = scan::planStep(OptionStep::PixelType, c.device, request);
    EXPECT_EQ(applied(plan), c.expected) << c.what;
    EXPECT_EQ(plan.refused, c.refused) << c.what;
  }
  ScanRequest devicesOwn;  // no pixel type: the device's mode, nothing refused
  const scan::StepPlan plan = scan::planStep(OptionStep::PixelType, {strings("mode", {"Gray"})}, devicesOwn);
  EXPECT_TRUE(plan.settings.empty());
  EXPECT_FALSE(plan.refused);
}

TEST(ScanOptionPlan, ResolutionIsOneOptionForBothAxes) {
  ScanRequest request;
  request.resolution = 300;
  EXPECT_EQ(applied(scan::planStep(OptionStep::Resolution, {range("resolution", Unit::Dpi, 1200)}, request)),
            QStringList{"resolution=300"});
  // The same missing option is refused while a resolution is asked for, and accepted once the
  // request's resolution is reset.
  EXPECT_TRUE(scan::planStep(OptionStep::Resolution, {}, request).refused);
  request.resolution.reset();
  EXPECT_FALSE(scan::planStep(OptionStep::Resolution, {}, request).refused);
}

// The feeder is recognised by the source's name. In the simplex case "ADF Duplex" is listed first
// and "ADF Front" still wins, so the order of the list does not decide; duplex is taken when it is
// the only feeder.
TEST(ScanOptionPlan, TheFeederIsTheSourceThatNamesOne) {
  struct Case {
    const char* what;
    QStringList sources;
    bool feeder;
    QStringList expected;
    // Follows the source that was found, not the box alone: a ticked feeder on a device without
    // one gives false, and the scan goes on as a single page.
    bool allPages;
  } cases[] = {
      {"test backend",
       {"Flatbed", "Automatic Document Feeder"},
       true,
       {"source=Automatic Document Feeder"},
       true},
      {"simplex before duplex", {"Flatbed", "ADF Duplex", "ADF Front"}, true, {"source=ADF Front"}, true},
      {"duplex only", {"Flatbed", "ADF Duplex"}, true, {"source=ADF Duplex"}, true},
      {"no feeder: one page", {"Flatbed", "Transparency Adapter"}, true, {}, false},
      {"unticked: the current source", {"Flatbed", "ADF"}, false, {}, false},
  };
  for (const Case& c : cases) {
    ScanRequest request;
    request.feeder = c.feeder;
    const scan::StepPlan plan = scan::planStep(OptionStep::Feeder, {strings("source", c.sources)}, request);
    EXPECT_EQ(applied(plan), c.expected) << c.what;
    EXPECT_EQ(plan.allPages, c.allPages) << c.what;
    // Even a feeder that is asked for and absent is no refusal, unlike a missing mode or
    // resolution option.
    EXPECT_FALSE(plan.refused) << c.what;
  }
}

// The codes have gaps: 4 lies between known codes and, like the negative -1, must get the fallback
// text.
TEST(ScanErrors, TheTextsByCodeAreItalian) {
  const std::pair<int, const char*> table[] = {
      {0, "Impossibile caricare o aprire il gestore degli scanner"},
      {1, "Impossibile aprire lo scanner"},
      {2, "Impossibile avviare la scansione"},
      {3, "Impostazione dello scanner non possibile in questo stato"},
      {5, "Impostazione dello scanner non accettata"},
      {100, "Memoria insufficiente per un'impostazione dello scanner"},
      {101, "Memoria insufficiente per l'immagine acquisita"},
      {102, "Errore nella creazione del file"},
      {103, "Nessuno scanner disponibile"},
      {4, "!! Errore sconosciuto !!"},
      {-1, "!! Errore sconosciuto !!"},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(scan::errorText(code), QString::fromUtf8(text)) << code;
}

}  // namespace
