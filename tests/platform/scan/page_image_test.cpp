/*
 * Builds raw scanner frames by hand and checks the QImage that scan::pageImage makes of them,
 * pixel by pixel. Each test passes one frame, or one per colour pass, through the frame helper and
 * probes pixels where a wrong stride, bit order or channel order would show. Frames that cannot
 * form an image must come back as a null QImage.
 */
#include "platform/scan/page_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using scan::RawFrame;

// Takes no line count: the tests expect the height to follow from the data, so 6 bytes at 3 bytes
// per line make 2 lines.
RawFrame frame(RawFrame::Kind kind, int depth, int pixels, int bytesPerLine, const QByteArray& data) {
  RawFrame raw;
  raw.kind = kind;
  raw.depth = depth;
  raw.pixelsPerLine = pixels;
  raw.bytesPerLine = bytesPerLine;
  raw.data = data;
  return raw;
}

TEST(PageImage, OneBitGreyIsTwoColoursWithSetBitsBlack) {
  // Ten pixels a line (two bytes, padded to three): 1010000000, then 0111111111.
  const QByteArray data("\xA0\x00\xFF\x7F\xC0\xFF", 6);
  const QImage image = scan::pageImage({frame(RawFrame::Kind::Gray, 1, 10, 3, data)});
  ASSERT_EQ(image.format(), QImage::Format_Mono);
  ASSERT_EQ(image.size(), QSize(10, 2));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(9, 0), qRgb(255, 255, 255));
  // The second line starts at byte 3 (0x7F, top bit clear), so it is white. With a stride of two
  // bytes it would start at the 0xFF padding and be black.
  EXPECT_EQ(image.pixel(0, 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(9, 1), qRgb(0, 0, 0));
}

TEST(PageImage, GreyAndColourKeepTheirSamplesAcrossPaddedLines) {
  const QImage grey =
      scan::pageImage({frame(RawFrame::Kind::Gray, 8, 3, 4, QByteArray("\x00\x80\xFF?\x10\x20\x30?", 8))});
  ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(grey.size(), QSize(3, 2));
  EXPECT_EQ(qGray(grey.pixel(1, 0)), 0x80);
  EXPECT_EQ(qGray(grey.pixel(2, 1)), 0x30);

  const QImage colour =
      scan::pageImage({frame(RawFrame::Kind::Rgb, 8, 2, 6, QByteArray("\xFF\x00\x00\x00\x00\xFF", 6))});
  ASSERT_EQ(colour.format(), QImage::Format_RGB888);
  EXPECT_EQ(colour.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(colour.pixel(1, 0), qRgb(0, 0, 255));

  QByteArray wide(12, '\0');  // one 16-bit RGB pixel per line, two lines
  const quint16 samples[] = {0xFFFF, 0x8000, 0x0000, 0x0000, 0x0000, 0xFFFF};
  // Copied as quint16, so the samples lie in the machine's own byte order, and 0x8000 must survive
  // unreduced.
  std::memcpy(wide.data(), samples, sizeof samples);
  const QImage deep = scan::pageImage({frame(RawFrame::Kind::Rgb, 16, 1, 6, wide)});
  ASSERT_EQ(deep.format(), QImage::Format_RGBX64);
  EXPECT_EQ(deep.pixelColor(0, 0).rgba64(), QRgba64::fromRgba64(0xFFFF, 0x8000, 0, 0xFFFF));
  EXPECT_EQ(deep.pixel(0, 1), qRgb(0, 0, 255));
}

TEST(PageImage, ThreePassFramesMakeOneColourPage) {
  // Green comes first on purpose: the kind of a frame, not its place in the list, picks the
  // channel.
  const QImage image = scan::pageImage({frame(RawFrame::Kind::Green, 8, 2, 2, QByteArray("\x10\x20", 2)),
                                        frame(RawFrame::Kind::Red, 8, 2, 2, QByteArray("\x30\x40", 2)),
                                        frame(RawFrame::Kind::Blue, 8, 2, 2, QByteArray("\x50\x60", 2))});
  ASSERT_EQ(image.format(), QImage::Format_RGB888);
  EXPECT_EQ(image.pixel(0, 0), qRgb(0x30, 0x10, 0x50));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0x40, 0x20, 0x60));
}

TEST(PageImage, FramesThatDoNotDescribeAnImageGiveNone) {
  EXPECT_TRUE(scan::pageImage({}).isNull());
  // Two 4-bit pixels do fit in the one byte per line, so the depth alone is the reason for
  // refusal.
  EXPECT_TRUE(scan::pageImage({frame(RawFrame::Kind::Gray, 4, 2, 1, QByteArray(2, '\0'))}).isNull());
  EXPECT_TRUE(
      scan::pageImage({frame(RawFrame::Kind::Rgb, 8, 4, 6, QByteArray(12, '\0'))}).isNull());  // short lines
  EXPECT_TRUE(scan::pageImage({frame(RawFrame::Kind::Red, 8, 2, 2, QByteArray(2, '\0'))})
                  .isNull());  // one pass of three
  EXPECT_TRUE(scan::pageImage({frame(RawFrame::Kind::Gray, 8, 2, 2, QByteArray())}).isNull());  // no lines
}

}  // namespace
