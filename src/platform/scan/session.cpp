/*
 * Drives a SANE device from library start to finished pages. init() takes the library reference,
 * open() gets the handle and its PageTransfer, apply() sets the options, and each readPage() call
 * delivers one page or the reason there is none; close() and exit() undo this in reverse order.
 * handle_ marks whether a device is open, and transfer_ is used only while it is set. Options go
 * to SANE directly through the handle, while page data goes through transfer_.
 */
#include "platform/scan/session.h"

#include "platform/scan/page_image.h"
#include "platform/scan/page_transfer.h"
#include "platform/scan/scan_errors.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <new>

namespace scan {

namespace {

SANE_Handle saneHandle(void* handle) {
  return static_cast<SANE_Handle>(handle);
}

OptionDescriptor::Type typeOf(SANE_Value_Type type) {
  switch (type) {
    case SANE_TYPE_BOOL:
      return OptionDescriptor::Type::Bool;
    case SANE_TYPE_INT:
      return OptionDescriptor::Type::Int;
    case SANE_TYPE_FIXED:
      return OptionDescriptor::Type::Fixed;
    case SANE_TYPE_STRING:
      return OptionDescriptor::Type::String;
    default:
      return OptionDescriptor::Type::Other;
  }
}

OptionDescriptor::Unit unitOf(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL:
      return OptionDescriptor::Unit::Pixel;
    case SANE_UNIT_BIT:
      return OptionDescriptor::Unit::Bit;
    case SANE_UNIT_MM:
      return OptionDescriptor::Unit::Millimetre;
    case SANE_UNIT_DPI:
      return OptionDescriptor::Unit::Dpi;
    case SANE_UNIT_PERCENT:
      return OptionDescriptor::Unit::Percent;
    case SANE_UNIT_MICROSECOND:
      return OptionDescriptor::Unit::Microsecond;
    default:
      return OptionDescriptor::Unit::None;
  }
}

// Fixed-point words carry 16 fractional bits, so 13762560 reads as 210.0; other types are taken as
// plain integers.
double numberOf(SANE_Word word, SANE_Value_Type type) {
  return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : word;
}

// Integer options get the nearest whole number: a width of 215.9 mm is sent as 216.
SANE_Word wordOf(double value, SANE_Value_Type type) {
  return type == SANE_TYPE_FIXED ? SANE_FIX(value) : SANE_Word(std::lround(value));
}

// For an unknown format the returned Gray means nothing, so the caller must look at known before
// using the kind.
RawFrame::Kind kindOf(SANE_Frame format, bool* known) {
  *known = true;
  switch (format) {
    case SANE_FRAME_GRAY:
      return RawFrame::Kind::Gray;
    case SANE_FRAME_RGB:
      return RawFrame::Kind::Rgb;
    case SANE_FRAME_RED:
      return RawFrame::Kind::Red;
    case SANE_FRAME_GREEN:
      return RawFrame::Kind::Green;
    case SANE_FRAME_BLUE:
      return RawFrame::Kind::Blue;
    default:
      *known = false;
      return RawFrame::Kind::Gray;
  }
}

PageResult ended(PageResult::Status status) {
  PageResult result;
  result.status = status;
  return result;
}

}  // namespace

Session::Session() = default;

Session::~Session() {
  exit();
}

bool Session::init() {
  // A repeated call keeps the reference already held, and a failed one can simply be tried again.
  if (!library_) library_ = SaneLibrary::acquire();
  return library_ != nullptr;
}

bool Session::open(const QString& device) {
  if (!library_) return false;
  // The former device is closed first, so a failed open leaves the session with no device at all.
  close();
  noDevice_ = false;
  QString name = device;
  if (name.isEmpty()) {
    const QList<Device> devices = library_->devices();
    // Remembered apart from the plain false result, so that an empty device list can be told from
    // a device that would not open.
    noDevice_ = devices.isEmpty();
    if (noDevice_) return false;
    name = devices.first().name;
  }
  SANE_Handle handle = nullptr;
  SANE_Status status;
  {
    // devices() above takes this same mutex, which is not recursive, so the lock may begin only
    // after that call.
    std::lock_guard lock(SaneLibrary::mutex());
    status = sane_open(name.toUtf8().constData(), &handle);
  }
  if (status != SANE_STATUS_GOOD) return false;
  // Stored only after success, because close() takes a non-null handle_ as a device to be closed.
  handle_ = handle;
  transfer_ = makeTransfer_ ? makeTransfer_(handle) : saneTransfer(handle);
  cancelRequested_ = false;
  allPages_ = false;
  return true;
}

OptionDescriptors Session::options() const {
  OptionDescriptors options;
  if (handle_ == nullptr) return options;
  SANE_Int count = 0;
  // Option 0 holds the number of options, itself included, so the real ones run from 1 to count -
  // 1. If it cannot be read, the list stays empty and the plans see a device without options.
  if (sane_control_option(saneHandle(handle_), 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
      SANE_STATUS_GOOD) {
    return options;
  }
  for (SANE_Int number = 1; number < count; ++number) {
    const SANE_Option_Descriptor* sane = sane_get_option_descriptor(saneHandle(handle_), number);
    // Groups and nameless entries cannot be looked up by name. Skipping them makes positions in
    // the result differ from SANE's indexes, which is why number is stored.
    if (sane == nullptr || sane->name == nullptr || sane->type == SANE_TYPE_GROUP) continue;
    OptionDescriptor option;
    option.number = number;
    option.name = sane->name;
    option.type = typeOf(sane->type);
    option.unit = unitOf(sane->unit);
    option.settable = SANE_OPTION_IS_ACTIVE(sane->cap) && SANE_OPTION_IS_SETTABLE(sane->cap);
    switch (sane->constraint_type) {
      case SANE_CONSTRAINT_RANGE:
        option.minimum = numberOf(sane->constraint.range->min, sane->type);
        option.maximum = numberOf(sane->constraint.range->max, sane->type);
        break;
      case SANE_CONSTRAINT_WORD_LIST:
        // Element 0 is the length of the list: {3, 75, 150, 300} gives the words 75, 150 and 300.
        for (SANE_Int i = 1; i <= sane->constraint.word_list[0]; ++i) {
          option.words.append(numberOf(sane->constraint.word_list[i], sane->type));
        }
        break;
      case SANE_CONSTRAINT_STRING_LIST:
        for (const SANE_String_Const* value = sane->constraint.string_list; *value != nullptr; ++value) {
          option.strings.append(QString::fromUtf8(*value));
        }
        break;
      default:
        break;
    }
    options.push_back(option);
  }
  return options;
}

bool Session::setOption(const OptionDescriptor& option, const OptionSetting& setting) {
  const SANE_Option_Descriptor* sane = sane_get_option_descriptor(saneHandle(handle_), option.number);
  if (sane == nullptr || !option.settable) return false;
  SANE_Int info = 0;
  SANE_Status status;
  if (const QString* text = std::get_if<QString>(&setting.value)) {
    if (sane->type != SANE_TYPE_STRING) return false;
    QByteArray value = text->toUtf8();
    // SANE's size counts the closing zero, so an option of size 8 takes at most 7 bytes of UTF-8.
    if (value.size() >= sane->size) return false;
    // The buffer is filled out to the full size because SANE may also write the value it chose
    // back into it.
    value.resize(sane->size, '\0');
    status =
        sane_control_option(saneHandle(handle_), option.number, SANE_ACTION_SET_VALUE, value.data(), &info);
  } else {
    if (sane->type != SANE_TYPE_INT && sane->type != SANE_TYPE_FIXED) return false;
    // An array option (one value per axis on some devices) takes the value in every element.
    std::vector<SANE_Word> words(std::max<size_t>(1, sane->size / sizeof(SANE_Word)),
                                 wordOf(std::get<double>(setting.value), sane->type));
    status =
        sane_control_option(saneHandle(handle_), option.number, SANE_ACTION_SET_VALUE, words.data(), &info);
  }
  // info is not looked at: a value the device rounds but accepts counts as set.
  return status == SANE_STATUS_GOOD;
}

std::vector<OptionStep> Session::apply(const ScanRequest& request) {
  std::vector<OptionStep> refused;
  allPages_ = false;
  if (handle_ == nullptr) return refused;
  for (const OptionStep step : kStepOrder) {
    // The descriptors are read anew for each step, since the step before may have changed what the
    // device offers.
    const StepPlan plan = planStep(step, options(), request);
    bool accepted = !plan.refused;
    for (const OptionSetting& setting : plan.settings) {
      // Read again before each value: one setting may switch others on or off.
      const OptionDescriptors current = options();
      const OptionDescriptor* option = findOption(current, setting.name.constData());
      // setOption() stands before accepted in the condition, so a setting that fails does not keep
      // the later ones of its step from being tried, yet one failure is enough to mark the step
      // refused.
      accepted = option != nullptr && setOption(*option, setting) && accepted;
    }
    // The feeder must really have been selected: another source need not ever report that its
    // pages are at an end.
    if (step == OptionStep::Feeder) allPages_ = accepted && plan.allPages;
    if (!accepted) refused.push_back(step);
  }
  return refused;
}

// Returns what the device is set to now, which may differ from what was requested. 0 stands for
// unknown, and readPage() then leaves the image's density alone.
double Session::resolution() const {
  const OptionDescriptors current = options();
  const OptionDescriptor* option = findOption(current, SANE_NAME_SCAN_RESOLUTION);
  if (option == nullptr || !option->settable) return 0;
  const SANE_Option_Descriptor* sane = sane_get_option_descriptor(saneHandle(handle_), option->number);
  // SANE writes every element of an array option, so the buffer has the option's full size
  // although only the first value is used.
  std::vector<SANE_Word> words(std::max<size_t>(1, sane->size / sizeof(SANE_Word)));
  if (sane_control_option(saneHandle(handle_), option->number, SANE_ACTION_GET_VALUE, words.data(),
                          nullptr) != SANE_STATUS_GOOD) {
    return 0;
  }
  return numberOf(words.front(), sane->type);
}

// Cancels before reporting, so the device is idle again and can start another scan. Needs an open
// device, as transfer_ is used unchecked.
PageResult Session::failure(int error) {
  transfer_->cancel();
  PageResult result = ended(PageResult::Status::Failed);
  result.error = error;
  return result;
}

PageResult Session::readPage() {
  if (handle_ == nullptr) return ended(PageResult::Status::Failed);
  if (cancelRequested_) return ended(PageResult::Status::Cancelled);
  // Asked before the first frame starts, so the option call does not fall in the middle of a
  // transfer.
  const double dotsPerInch = resolution();
  std::vector<RawFrame> frames;
  std::vector<SANE_Byte> buffer(64 * 1024);
  // One turn per frame: a grey or interleaved page ends after the first, a three-pass page after
  // the frame marked as last.
  for (;;) {
    SANE_Status status = transfer_->start();
    // An empty feeder is the normal end of a batch, not an error.
    if (status == SANE_STATUS_NO_DOCS) {
      transfer_->cancel();
      return ended(PageResult::Status::NoMorePages);
    }
    if (status == SANE_STATUS_CANCELLED) return ended(PageResult::Status::Cancelled);
    if (status != SANE_STATUS_GOOD) return failure(EnableSourceError);
    SANE_Parameters parameters{};
    status = transfer_->parameters(&parameters);
    if (status != SANE_STATUS_GOOD) return failure(EnableSourceError);
    bool known = false;
    RawFrame frame;
    frame.kind = kindOf(parameters.format, &known);
    frame.depth = parameters.depth;
    frame.pixelsPerLine = parameters.pixels_per_line;
    frame.bytesPerLine = parameters.bytes_per_line;
    if (!known || !frame.isSupported()) return failure(EnableSourceError);
    // SANE gives -1 lines when the length is not known beforehand; expected is then 0 and the data
    // grows as it arrives. The product is taken in 64 bits: 3508 lines of 7440 bytes make
    // 26099520.
    const qint64 expected = parameters.lines > 0 ? qint64(parameters.lines) * parameters.bytes_per_line : 0;
    if (expected > kMaximumPageBytes) return failure(BitmapMemoryError);
    try {
      frame.data.reserve(expected);
      for (;;) {
        // Looked at before each read, so a cancel takes effect once the read in progress returns,
        // at most one buffer later.
        if (cancelRequested_) {
          transfer_->cancel();
          return ended(PageResult::Status::Cancelled);
        }
        SANE_Int length = 0;
        status = transfer_->read(buffer.data(), SANE_Int(buffer.size()), &length);
        if (status == SANE_STATUS_EOF) break;
        if (status == SANE_STATUS_CANCELLED) return ended(PageResult::Status::Cancelled);
        if (status == SANE_STATUS_NO_DOCS) {
          transfer_->cancel();
          return ended(PageResult::Status::NoMorePages);
        }
        if (status != SANE_STATUS_GOOD) return failure(EnableSourceError);
        // Checked again on the bytes received, because the announced length may be unknown or too
        // small. The limit applies to each frame, not to the sum of three.
        if (frame.data.size() + length > kMaximumPageBytes)
          return failure(BitmapMemoryError);
        frame.data.append(reinterpret_cast<const char*>(buffer.data()), length);
      }
    } catch (const std::bad_alloc&) {
      return failure(BitmapMemoryError);
    }
    frames.push_back(std::move(frame));
    if (parameters.last_frame) break;
  }
  PageResult result = ended(PageResult::Status::Page);
  result.image = pageImage(frames);
  // pageImage() does not say why it failed, so frames that do not fit together are reported with
  // the same code as a failed allocation.
  if (result.image.isNull()) return failure(BitmapMemoryError);
  if (dotsPerInch > 0) {
    // 300 dots per inch become 300 / 0.0254 = 11811.02, rounded to 11811 per metre.
    const int dotsPerMetre = int(std::lround(dotsPerInch / 0.0254));
    result.image.setDotsPerMeterX(dotsPerMetre);
    result.image.setDotsPerMeterY(dotsPerMetre);
  }
  // A good page is not followed by a cancel, so the next call can go on to the next sheet; close()
  // ends the scan.
  return result;
}

void Session::close() {
  // Makes a second close harmless, which open(), exit() and the destructor rely on.
  if (handle_ == nullptr) return;
  transfer_->cancel();
  sane_close(saneHandle(handle_));
  transfer_.reset();
  handle_ = nullptr;
}

void Session::exit() {
  // The device must be closed while the library reference is still held, since dropping the last
  // one calls sane_exit().
  close();
  library_.reset();
}

}  // namespace scan
