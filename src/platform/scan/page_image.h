#pragma once

// The bytes a SANE device sends for one page, and the QImage they make.
// A page is one frame (grey or interleaved RGB) or three (red, green and
// blue one after another, from three-pass devices); samples are 1, 8 or 16
// bits, 16-bit samples in the machine's byte order, lines padded to
// bytesPerLine. At depth 1 a set bit is black in a grey frame, full
// intensity in a colour one, as SANE defines them.

#include <QByteArray>
#include <QImage>

#include <vector>

namespace scan {

struct RawFrame {
  enum class Kind { Gray, Rgb, Red, Green, Blue };
  Kind kind = Kind::Gray;
  int depth = 8;
  int pixelsPerLine = 0;
  int bytesPerLine = 0;
  QByteArray data;  // whole lines; a short last line is dropped

  int lines() const { return bytesPerLine > 0 ? int(data.size() / bytesPerLine) : 0; }
  // Whether the parameters describe a frame this layer can turn into an image.
  bool isSupported() const;
};

// The page: one-bit frames become Format_Mono (0 white, 1 black), 8-bit grey
// Grayscale8, 16-bit grey Grayscale16, 8-bit colour RGB888, 16-bit colour
// RGBX64, one-bit colour RGB888. A null image when the frames do not fit
// together or the image cannot be allocated.
QImage pageImage(const std::vector<RawFrame>& frames);

}  // namespace scan
