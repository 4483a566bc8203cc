// The module model: versions, conversion, the region layout and the accessors.
#include <gtest/gtest.h>

#include "kwplay/module.h"
#include "module_builder.h"

using namespace kwtest;

TEST(ModuleSmoke, V3LoadsAndConvertsSamples) {
  ModuleBuilder b;
  b.Name("smoke").AddStep(1, 1, 1, 1).SetSampled(1, {"bass", {0, 127, -128, 1}, 0, 0, 0x40});
  auto image = b.Build();
  Module m(image.data(), image.size());
  // Comparing with 0 relies on the loaded result having that value. The vector must outlive the
  // module, which converts and reads its bytes in place.
  ASSERT_EQ(m.Init(), 0);
  EXPECT_STREQ(m.GetSongName(), "smoke");
  unsigned short len, rs, rl, vol;
  unsigned char* data;
  ASSERT_EQ(m.GetSampledInstrument(1, len, rs, rl, vol, data), 1);
  EXPECT_EQ(len, 4);
  // Signed 0, 127 and -128 become 0x80, 0xFF and 0x00.
  EXPECT_EQ(data[0], 0x80);
  EXPECT_EQ(data[1], 0xFF);
  EXPECT_EQ(data[2], 0x00);
}
