/*
 * Turns the raw bytes of one scanned page into a QImage. pageImage() checks each frame and how the
 * frames combine, then hands a lone grey frame to grayImage(), which copies whole lines, and a
 * colour page to colourImage(), which moves it sample by sample. Both builders rely on those
 * checks and index by the frame's own sizes without testing them again. A null image is the one
 * sign of failure, whatever the cause.
 */
#include "platform/scan/page_image.h"

#include <algorithm>
#include <cstring>

namespace scan {

namespace {

// One sample of a line, scaled to 16 bits. At depth 1 a set bit counts as
// full scale; the grey case inverts it by itself.
quint16 sample(const uchar* line, int index, int depth) {
  switch (depth) {
    case 1:
      // The leftmost sample sits in the highest bit: index 10 reads byte 1 shifted right by 5.
      return (line[index / 8] >> (7 - index % 8)) & 1 ? 0xFFFF : 0;
    case 8:
      // 0x101 repeats the byte in both halves, so 0xAB becomes 0xABAB and 0xFF reaches full scale;
      // the later shift by 8 gives the same byte back.
      return quint16(line[index] * 0x101);
    default: {
      quint16 value;
      // Copied rather than read through a quint16 pointer, because the line may start at an odd
      // address.
      std::memcpy(&value, line + 2 * index, sizeof value);
      return value;
    }
  }
}

int channelsOf(RawFrame::Kind kind) {
  return kind == RawFrame::Kind::Rgb ? 3 : 1;
}

QImage grayImage(const RawFrame& frame) {
  const int width = frame.pixelsPerLine, height = frame.lines();
  const QImage::Format format = frame.depth == 1   ? QImage::Format_Mono
                                : frame.depth == 8 ? QImage::Format_Grayscale8
                                                   : QImage::Format_Grayscale16;
  QImage image(width, height, format);
  if (image.isNull()) return image;
  if (frame.depth == 1) image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  // QImage pads its lines to four bytes and the device pads as it likes, so only the shorter
  // length is copied. Ten one-bit pixels in 2 device bytes fill 2 of the image's 4.
  const qsizetype lineBytes = std::min<qsizetype>(image.bytesPerLine(), frame.bytesPerLine);
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.scanLine(y), frame.data.constData() + qsizetype(y) * frame.bytesPerLine, lineBytes);
  }
  return image;
}

// Colour from one interleaved frame or three separate ones.
QImage colourImage(const std::vector<RawFrame>& frames) {
  const RawFrame& first = frames.front();
  const int width = first.pixelsPerLine;
  int height = first.lines();
  // The shortest frame sets the height; a taller image would read past the end of that frame's
  // data.
  for (const RawFrame& frame : frames) height = std::min(height, frame.lines());
  const bool wide = first.depth == 16;
  QImage image(width, height, wide ? QImage::Format_RGBX64 : QImage::Format_RGB888);
  if (image.isNull()) return image;
  for (int y = 0; y < height; ++y) {
    uchar* out = image.scanLine(y);
    for (const RawFrame& frame : frames) {
      const uchar* line =
          reinterpret_cast<const uchar*>(frame.data.constData()) + qsizetype(y) * frame.bytesPerLine;
      // A single-colour frame writes just its own channel and leaves the others alone, so the
      // three passes may come in any order.
      const int firstChannel = frame.kind == RawFrame::Kind::Green  ? 1
                               : frame.kind == RawFrame::Kind::Blue ? 2
                                                                    : 0;
      const int channels = channelsOf(frame.kind);
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
          const quint16 value = sample(line, x * channels + c, frame.depth);
          const int channel = firstChannel + c;
          if (wide) {
            reinterpret_cast<quint16*>(out)[4 * x + channel] = value;
          } else {
            out[3 * x + channel] = uchar(value >> 8);
          }
        }
        if (wide) reinterpret_cast<quint16*>(out)[4 * x + 3] = 0xFFFF;
      }
    }
  }
  return image;
}

}  // namespace

bool RawFrame::isSupported() const {
  if (depth != 1 && depth != 8 && depth != 16) return false;
  if (pixelsPerLine <= 0) return false;
  // Computed in 64 bits so a wide line cannot overflow, then rounded up to whole bytes: 10 one-bit
  // grey pixels need (10 + 7) / 8 = 2 bytes.
  const qint64 bits = qint64(pixelsPerLine) * channelsOf(kind) * depth;
  return bytesPerLine >= (bits + 7) / 8;
}

QImage pageImage(const std::vector<RawFrame>& frames) {
  if (frames.empty() ||
      !std::all_of(frames.begin(), frames.end(), [](const RawFrame& f) { return f.isSupported(); })) {
    return {};
  }
  const RawFrame& first = frames.front();
  if (first.kind == RawFrame::Kind::Gray) return frames.size() == 1 ? grayImage(first) : QImage();
  if (first.kind == RawFrame::Kind::Rgb) return frames.size() == 1 ? colourImage(frames) : QImage();
  // Three-pass: one frame per colour, of one size and depth.
  const bool matching = std::all_of(frames.begin(), frames.end(), [&](const RawFrame& frame) {
    return frame.kind != RawFrame::Kind::Gray && frame.kind != RawFrame::Kind::Rgb &&
           frame.pixelsPerLine == first.pixelsPerLine && frame.depth == first.depth;
  });
  return matching && frames.size() == 3 ? colourImage(frames) : QImage();
}

}  // namespace scan
