// SPDX-License-Identifier: MIT
// The oscilloscope drawn on a cairo image surface, with no display.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "desktop_player.h"
#include "kwplay/default_player.h"
#include "kwplay/sound_player.h"

namespace {

constexpr int kWidth = 600, kHeight = 150;
constexpr uint32_t kBackground = 0xFF00000C;  // 0, 0, 0.05 as cairo stores it
constexpr uint32_t kTrace = 0xFF0CFF0C;       // 0.05, 1, 0.05

// Draws one block (or no play buffer) and keeps the picture; with a view
// size, draws it as the view of that size on a surface of that size.
class Picture {
 public:
  explicit Picture(signed char* block, int viewWidth = 0, int viewHeight = 0) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, viewWidth ? viewWidth : kWidth,
                                         viewHeight ? viewHeight : kHeight);
    cairo_t* context = cairo_create(surface);
    signed char* saved = playbuffer;
    playbuffer = block;
    if (viewWidth)
      ViewEventHandler(nullptr, context, viewWidth, viewHeight, nullptr);
    else
      ExecuteDraw(context);
    playbuffer = saved;
    cairo_destroy(context);
    cairo_surface_flush(surface);
  }
  ~Picture() { cairo_surface_destroy(surface); }

  uint32_t At(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
  // Pixels wholly inside a stroke carry the trace colour exactly.
  bool Trace(int x, int y) const { return At(x, y) == kTrace; }
  bool Background(int x, int y) const { return At(x, y) == kBackground; }

 private:
  cairo_surface_t* surface;
};

std::vector<signed char> Block(signed char left, signed char right) {
  std::vector<signed char> block(kPlayBufferBytes);
  for (int f = 0; f < kBlockFrames; ++f) {
    block[2 * f] = left;
    block[2 * f + 1] = right;
  }
  return block;
}

TEST(ExecuteDraw, WithoutPlayBufferShowsOnlyTheBackground) {
  Picture picture(nullptr);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_TRUE(picture.Background(x, y)) << x << "," << y;
  ExecuteDraw(nullptr);  // a draw without a context draws nothing and does not fail
}

// Lines are two units wide: a line at y covers the pixel rows wholly inside y - 1 .. y + 1.
TEST(ExecuteDraw, TracesSitOnTheirCentreLinesAtQuarterScale) {
  struct Case {
    signed char left, right;
    std::vector<int> leftRows, rightRows;  // rows wholly covered
  } cases[] = {
      {0, 0, {35, 36}, {103, 104}},          // silence: y = 36 and y = 104
      {-128, 127, {3, 4}, {135}},            // y = 4 and y = 135.75
      {127, -128, {67}, {71, 72}},           // y = 67.75 and y = 72
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << int(c.left) << ", right " << int(c.right));
    auto block = Block(c.left, c.right);
    Picture picture(block.data());
    for (int x : {5, 200, 438}) {
      for (int row : c.leftRows) EXPECT_TRUE(picture.Trace(x, row)) << x << "," << row;
      for (int row : c.rightRows) EXPECT_TRUE(picture.Trace(x, row)) << x << "," << row;
      EXPECT_TRUE(picture.Background(x, c.leftRows.front() - 3));
      EXPECT_TRUE(picture.Background(x, c.rightRows.back() + 3));
      EXPECT_TRUE(picture.Background(x, (c.leftRows.back() + c.rightRows.front()) / 2));
    }
  }
}

// The right trace starts at (0, 40), so its first segment is a vertical stroke
// at x = 0 down to its centre line; between the traces nothing else is drawn.
TEST(ExecuteDraw, SilentBlockDrawsTheRightTracesStartStroke) {
  auto block = Block(0, 0);
  Picture picture(block.data());
  for (int y = 41; y < 103; ++y) {
    EXPECT_TRUE(picture.Trace(0, y)) << y;
    EXPECT_TRUE(picture.Background(3, y)) << y;
  }
  EXPECT_TRUE(picture.Background(0, 30));
  EXPECT_TRUE(picture.Background(0, 110));
}

TEST(ExecuteDraw, FramesPast440AreNeverDrawn) {
  auto block = Block(0, 0);
  for (int f = kDrawnFrames; f < kBlockFrames; ++f) block[2 * f] = block[2 * f + 1] = -128;
  Picture picture(block.data());
  EXPECT_TRUE(picture.Trace(439, 36));
  EXPECT_TRUE(picture.Trace(439, 104));
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_TRUE(picture.Background(200, y) || y == 35 || y == 36 || y == 103 || y == 104) << y;
    for (int x = 442; x < kWidth; ++x) ASSERT_TRUE(picture.Background(x, y)) << x << "," << y;
  }
}

// A view of another size shows the same picture stretched: the drawn frames
// across the width, the two channels over the height, lines as wide as before.
// At the default size the picture is exactly the unscaled one.
TEST(ExecuteDraw, TracesScaleWithTheView) {
  struct Case {
    int width, height;
    signed char left, right;
    float leftY, rightY;  // centre of each line in the unscaled layout
  } cases[] = {
      {882, 280, 0, 0, 36, 104},
      {882, 280, -128, -128, 4, 72},
      {441, 420, 0, 0, 36, 104},
      {1323, 140, 0, 0, 36, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", left " << int(c.left));
    auto block = Block(c.left, c.right);
    Picture picture(block.data(), c.width, c.height);
    float sx = c.width / 441.0f, sy = c.height / 140.0f;
    auto row = [&](float y) { return static_cast<int>(y * sy); };  // the lower of the two covered rows
    int last = static_cast<int>(440 * sx);
    for (int x : {3, c.width / 2, last - 2}) {
      for (float y : {c.leftY, c.rightY}) {
        EXPECT_TRUE(picture.Trace(x, row(y) - 1)) << x << "," << row(y) - 1;
        EXPECT_TRUE(picture.Trace(x, row(y))) << x << "," << row(y);
        EXPECT_TRUE(picture.Background(x, row(y) - 3)) << x << "," << row(y) - 3;
        EXPECT_TRUE(picture.Background(x, row(y) + 2)) << x << "," << row(y) + 2;
      }
    }
    // The right trace's start stroke at x = 0 runs from 40 (scaled) to its line.
    EXPECT_TRUE(picture.Trace(0, row(40) + 2));
    EXPECT_TRUE(picture.Background(0, row(40) - 3));
    for (int x = last + 2; x < c.width; ++x) ASSERT_TRUE(picture.Background(x, row(c.leftY))) << x;
  }

  auto block = Block(37, -90);
  Picture plain(block.data());
  Picture atDefault(block.data(), kViewWidth, kViewHeight);
  for (int y = 0; y < kViewHeight; ++y)
    for (int x = 0; x < kViewWidth; ++x) ASSERT_EQ(plain.At(x, y), atDefault.At(x, y)) << x << "," << y;
}

}  // namespace
