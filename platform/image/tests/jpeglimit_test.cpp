// Limiting a JPEG to a byte size: a picture that fits stays as it is, a large one is
// recompressed (and made smaller when needed) to fit, and what is no JPEG is refused.
#include "image/jpeglimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "image/raster.h"
#include "sampleimages.h"

namespace {

// Noise compresses badly: a JPEG of it at full quality is far larger than the limits used.
core::Bytes JpegLimitNoisyJpeg(int width, int height) {
  image::TRasterImage picture;
  picture.Width = width;
  picture.Height = height;
  picture.Rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(7);
  for (auto& byte : picture.Rgb) byte = static_cast<std::uint8_t>(random());
  return image::EncodeJpeg(picture, 100);
}

TEST(JpegLimit, ALargePictureIsRecompressedUntilItFitsAndStillDecodes) {
  struct Case {
    int Width;
    int Height;
    std::size_t Limit;
  };
  for (const Case& c : {Case{400, 300, 66560}, Case{800, 600, 66560}, Case{300, 300, 4000}}) {
    core::Bytes jpeg = JpegLimitNoisyJpeg(c.Width, c.Height);
    ASSERT_GT(jpeg.size(), c.Limit);
    ASSERT_TRUE(image::LimitJpegSize(jpeg, c.Limit)) << c.Width << "x" << c.Height;
    EXPECT_LE(jpeg.size(), c.Limit);
    EXPECT_EQ(image::DetectImageFormat(jpeg), image::ImageFormat::Jpeg);
    EXPECT_NO_THROW(image::DecodePages(jpeg));
  }
}

TEST(JpegLimit, APictureThatFitsIsLeftAsItIs) {
  core::Bytes jpeg = image_samples::SampleJpeg(40, 30);
  const core::Bytes before = jpeg;
  ASSERT_TRUE(image::LimitJpegSize(jpeg, 66560));
  EXPECT_EQ(jpeg, before);
}

TEST(JpegLimit, WhatIsNoWholeJpegIsRefusedAndUnchanged) {
  core::Bytes jpeg = image_samples::SampleJpeg(40, 30);
  core::Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  for (core::Bytes bytes : {image_samples::SamplePng(20, 20), cut, core::Bytes{}}) {
    const core::Bytes before = bytes;
    EXPECT_FALSE(image::LimitJpegSize(bytes, 10));
    EXPECT_EQ(bytes, before);
  }
}

TEST(JpegLimit, AStreamIsReplacedCutAndRewound) {
  core::TMemoryStream stream(JpegLimitNoisyJpeg(300, 200));
  stream.SetPosition(17);
  ASSERT_TRUE(image::LimitJpegSize(stream, 20000));
  EXPECT_LE(stream.Size(), 20000);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_NO_THROW(image::DecodePages(stream.Data()));
}

}  // namespace
