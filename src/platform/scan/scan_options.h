#pragma once

// What a scan asks of a device, and how that becomes SANE option values.
// The windows speak in the terms of the page tab (a paper format in
// centimetres, the TWAIN pixel-type numbers, dots per inch, "take the whole
// feeder"); a device speaks in its option descriptors. The plan functions
// here map one onto the other as pure functions of the descriptors, so the
// mapping is tested without a device; the session applies them step by step,
// reading the descriptors again between steps because a device may change
// its ranges when the source, mode or resolution changes.

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace scan {

// The page tab's pixel types, numbered as TWAIN numbers them.
enum PixelType : int { PixelNone = -1, PixelBlackWhite = 0, PixelGray = 1, PixelRgb = 2, PixelPalette = 3 };

// The page tab's paper formats by their codes: width by height in
// centimetres; none for "None" (0) and any unknown code, which scan the
// whole bed.
std::optional<QSizeF> formatFrame(int formatCode);

struct ScanRequest {
  // Which part of the bed: a frame of the given size from the top-left
  // corner, the whole bed, or whatever the device is set to.
  enum class Frame { Size, WholeBed, DeviceOwn };

  QString device;  // SANE device name; empty: the first device SANE lists
  Frame frame = Frame::WholeBed;
  QSizeF frameCentimetres;        // with Frame::Size
  std::optional<int> pixelType;   // a PixelType number; none: the device's mode
  std::optional<int> resolution;  // dots per inch; none: the device's own
  bool feeder = false;            // take every sheet of the document feeder

  // The request of the page tab's format code (formatFrame()).
  void setFormat(int formatCode);
};

// One option as a device describes it, with the SANE specifics reduced to
// what the plans need. Fixed-point values and ranges are plain numbers.
struct OptionDescriptor {
  enum class Type { Bool, Int, Fixed, String, Other };
  enum class Unit { None, Pixel, Bit, Millimetre, Dpi, Percent, Microsecond };

  int number = 0;  // the option's index for sane_control_option
  QByteArray name;
  Type type = Type::Other;
  Unit unit = Unit::None;
  bool settable = false;                   // active and settable by software
  std::optional<double> minimum, maximum;  // range constraint
  QList<double> words;                     // word-list constraint
  QStringList strings;                     // string-list constraint

  // The largest value the constraint allows, if it names one.
  std::optional<double> largest() const;
};
using OptionDescriptors = std::vector<OptionDescriptor>;

// The steps in which a request reaches a device; a refused step is reported
// once (the kit's "Capability set failed").
enum class OptionStep { Feeder, PixelType, Resolution, Frame };

struct OptionSetting {
  OptionStep step;
  QByteArray name;
  std::variant<double, QString> value;
};

struct StepPlan {
  std::vector<OptionSetting> settings;  // in the order to apply
  bool refused = false;                 // the request cannot be expressed
  bool allPages = false;                // Feeder: read until the feeder is empty
};

// The plan of one step from the device's current descriptors.
StepPlan planStep(OptionStep step, const OptionDescriptors& options, const ScanRequest& request);

// The steps in the order the session applies them: the source first, the
// frame last, after everything that may change the geometry's ranges.
inline constexpr OptionStep kStepOrder[] = {OptionStep::Feeder, OptionStep::PixelType, OptionStep::Resolution,
                                            OptionStep::Frame};

// Finds an option by name; null when the device has none.
const OptionDescriptor* findOption(const OptionDescriptors& options, const char* name);

}  // namespace scan
