/*
 * Translates a ScanRequest into named SANE option values, one step at a time, from the descriptors
 * it is given. planStep() chooses the planner for the step, and the planners look options up
 * through settableOption(), so a missing option and one that cannot be set now count the same.
 * Nothing here talks to a device or keeps state between steps. An empty plan that is not refused
 * means there is nothing to set, while a refused one means the device cannot express the request.
 */
#include "platform/scan/scan_options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <array>

namespace scan {

namespace {

struct FormatSize {
  int code;
  double width, height;  // centimetres
};
constexpr std::array<FormatSize, 7> kFormats{{
    {1, 21, 29.7},       // A4
    {2, 14.8, 21},       // A5
    {3, 21, 14.8},       // A5 Landscape
    {4, 18.2, 25.7},     // B5
    {5, 21.59, 35.56},   // Legal
    {6, 21.59, 27.94},   // Letter
    {7, 18.415, 26.67},  // Executive
}};

// The result points into options, so it is good only while that vector lives unchanged.
const OptionDescriptor* settableOption(const OptionDescriptors& options, const char* name) {
  const OptionDescriptor* option = findOption(options, name);
  return option != nullptr && option->settable ? option : nullptr;
}

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) {
    return text.contains(QLatin1String(word), Qt::CaseInsensitive);
  });
}

// The value of a string list that is the standard name, or else the first
// that looks like it (backends name their modes as they like).
QString pickValue(const QStringList& values, const char* standard, std::initializer_list<const char*> like,
                  std::initializer_list<const char*> unlike) {
  // The whole list is searched for the standard name first, so an exact match late in the list
  // beats an earlier lookalike. Without one, a grey search over "Gray Halftone" and "True Gray"
  // skips the first for its "halftone" and returns the second. The device's own spelling is
  // returned, since that is what it expects back.
  for (const QString& value : values) {
    if (value.compare(QLatin1String(standard), Qt::CaseInsensitive) == 0) return value;
  }
  for (const QString& value : values) {
    if (containsAny(value, like) && !containsAny(value, unlike)) return value;
  }
  // An empty string tells the callers that no value fits.
  return {};
}

// Adds the depth only where the device lists it. A device with no settable depth, or without this
// value in its word list, keeps its own depth and the step is not refused.
void addDepth(StepPlan& plan, const OptionDescriptors& options, double depth) {
  const OptionDescriptor* option = settableOption(options, SANE_NAME_BIT_DEPTH);
  if (option != nullptr && option->words.contains(depth)) {
    plan.settings.push_back({OptionStep::PixelType, SANE_NAME_BIT_DEPTH, depth});
  }
}

StepPlan planPixelType(const OptionDescriptors& options, int pixelType) {
  StepPlan plan;
  const OptionDescriptor* mode = settableOption(options, SANE_NAME_SCAN_MODE);
  const QStringList modes = mode != nullptr ? mode->strings : QStringList();
  const QString gray = pickValue(modes, SANE_VALUE_SCAN_MODE_GRAY, {"gray", "grey"}, {"lineart", "halftone"});
  const auto setMode = [&](const QString& value) {
    plan.settings.push_back({OptionStep::PixelType, SANE_NAME_SCAN_MODE, value});
  };
  switch (pixelType) {
    case PixelBlackWhite: {
      const QString lineart = pickValue(modes, SANE_VALUE_SCAN_MODE_LINEART,
                                        {"lineart", "binary", "black & white", "black and white"}, {"color"});
      if (!lineart.isEmpty()) {
        // Without a line-art mode, grey at one bit does the same job: a device with the modes Gray
        // and Color and the depths 1 and 8 gets Gray, then depth 1. The depth is checked before
        // the mode is chosen, because grey at 8 bits would not be black and white.
        setMode(lineart);
      } else if (const OptionDescriptor* depth = settableOption(options, SANE_NAME_BIT_DEPTH);
                 !gray.isEmpty() && depth != nullptr && depth->words.contains(1)) {
        setMode(gray);
        addDepth(plan, options, 1);
      } else {
        plan.refused = true;
      }
      break;
    }
    case PixelGray:
    case PixelRgb: {
      const QString value = pixelType == PixelGray ? gray
                                                   : pickValue(modes, SANE_VALUE_SCAN_MODE_COLOR,
                                                               {"color", "colour"}, {"lineart", "halftone"});
      if (value.isEmpty()) {
        plan.refused = true;
      } else {
        setMode(value);
        addDepth(plan, options, 8);
      }
      break;
    }
    default:  // "Palette", "None" and unknown types have no SANE mode
      plan.refused = true;
  }
  return plan;
}

StepPlan planFeeder(const OptionDescriptors& options) {
  StepPlan plan;
  const OptionDescriptor* source = settableOption(options, SANE_NAME_SCAN_SOURCE);
  // Not a refusal: with no source to choose, the scan goes on and allPages stays false.
  if (source == nullptr) return plan;
  QString chosen;
  for (const QString& value : source->strings) {
    if (!containsAny(value, {"adf", "feeder", "automatic document"})) continue;
    // The first feeder value is kept as a fallback, and a one-sided one replaces it and ends the
    // search. From "Flatbed", "ADF Duplex" and "ADF Front" the choice is "ADF Front"; with just
    // the first two it is "ADF Duplex".
    if (chosen.isEmpty()) chosen = value;
    if (!containsAny(value, {"duplex", "back"})) {
      chosen = value;
      break;
    }
  }
  if (chosen.isEmpty()) return plan;  // no feeder: one page from the current source
  plan.settings.push_back({OptionStep::Feeder, SANE_NAME_SCAN_SOURCE, chosen});
  plan.allPages = true;
  return plan;
}

StepPlan planFrame(const OptionDescriptors& options, const ScanRequest& request) {
  StepPlan plan;
  const OptionDescriptor* right = settableOption(options, SANE_NAME_SCAN_BR_X);
  const OptionDescriptor* bottom = settableOption(options, SANE_NAME_SCAN_BR_Y);
  if (right == nullptr || bottom == nullptr) return plan;  // a device without a frame to choose
  // The origin goes to 0 before the far corner is set, so the far corner's coordinates equal the
  // width and height of the frame.
  for (const char* corner : {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y}) {
    if (settableOption(options, corner) != nullptr) plan.settings.push_back({OptionStep::Frame, corner, 0.0});
  }
  // Millimetres take the format; pixels (or anything else) the whole bed.
  const bool bySize = request.frame == ScanRequest::Frame::Size &&
                      right->unit == OptionDescriptor::Unit::Millimetre &&
                      bottom->unit == OptionDescriptor::Unit::Millimetre;
  // Centimetres become millimetres: A4, 21 by 29.7, puts the corner at 210 and 297. The size is
  // not held to the device's maximum here. Where the whole bed is wanted but the constraint names
  // no largest value, that edge is left as it is.
  const std::optional<double> width = bySize ? request.frameCentimetres.width() * 10 : right->largest();
  const std::optional<double> height = bySize ? request.frameCentimetres.height() * 10 : bottom->largest();
  if (width) plan.settings.push_back({OptionStep::Frame, SANE_NAME_SCAN_BR_X, *width});
  if (height) plan.settings.push_back({OptionStep::Frame, SANE_NAME_SCAN_BR_Y, *height});
  return plan;
}

}  // namespace

std::optional<QSizeF> formatFrame(int formatCode) {
  for (const FormatSize& format : kFormats) {
    if (format.code == formatCode) return QSizeF(format.width, format.height);
  }
  return std::nullopt;
}

void ScanRequest::setFormat(int formatCode) {
  const std::optional<QSizeF> size = formatFrame(formatCode);
  frame = size ? Frame::Size : Frame::WholeBed;
  // An unknown format also clears the size that an earlier one may have left.
  frameCentimetres = size.value_or(QSizeF());
}

std::optional<double> OptionDescriptor::largest() const {
  // A range's maximum wins over a word list. The list need not be sorted, so it is searched: 75,
  // 600, 300 gives 600.
  if (maximum) return maximum;
  if (!words.isEmpty()) return *std::max_element(words.begin(), words.end());
  return std::nullopt;
}

const OptionDescriptor* findOption(const OptionDescriptors& options, const char* name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionDescriptor& option) { return option.name == name; });
  return found != options.end() ? &*found : nullptr;
}

StepPlan planStep(OptionStep step, const OptionDescriptors& options, const ScanRequest& request) {
  switch (step) {
    case OptionStep::Feeder:
      return request.feeder ? planFeeder(options) : StepPlan();
    case OptionStep::PixelType:
      return request.pixelType ? planPixelType(options, *request.pixelType) : StepPlan();
    case OptionStep::Resolution: {
      StepPlan plan;
      if (!request.resolution) return plan;
      if (settableOption(options, SANE_NAME_SCAN_RESOLUTION) == nullptr) {
        plan.refused = true;
      } else {
        // The number is not compared with the option's constraint; whether it is accepted shows
        // when the session sets it.
        plan.settings.push_back(
            {OptionStep::Resolution, SANE_NAME_SCAN_RESOLUTION, double(*request.resolution)});
      }
      return plan;
    }
    case OptionStep::Frame:
      return request.frame == ScanRequest::Frame::DeviceOwn ? StepPlan() : planFrame(options, request);
  }
  return {};
}

}  // namespace scan
