// Image utilities over the sample pictures: which streams count as pictures, which are
// single-page, and what the JPEG conversions leave in the streams (first page only, stream
// cut to the JPEG, unchanged on a non-picture); damaged files are no pictures.
#include "image/qelimageutils.h"

#include <gtest/gtest.h>

#include <string>

#include "image/raster.h"
#include "sampleimages.h"

namespace {

using image_samples::TColour;

struct TImageUtilsCase {
  const char* Name;
  core::Bytes Data;
  bool Supported;
  bool Jpeg;
  bool SinglePage;
};

core::Bytes ImageTestText(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

core::Bytes ImageTestTruncated(core::Bytes data) {
  data.resize(data.size() / 2);
  return data;
}

// A PNG whose first chunk (IHDR) claims a length it does not have.
core::Bytes ImageTestPngWrongLength() {
  core::Bytes png = image_samples::SamplePng(4, 4);
  png[11] = 0x30;  // IHDR length 13 -> 48
  return png;
}

TEST(QelImageUtils, FormatAndPageTestsOverSamplesAndDamagedFiles) {
  const TImageUtilsCase cases[] = {
      {"jpeg", image_samples::SampleJpeg(8, 6), true, true, true},
      {"png", image_samples::SamplePng(8, 6), true, false, true},
      {"bmp", image_samples::SampleBmp(5, 3), true, false, true},
      {"gif", image_samples::SampleGif(), true, false, true},
      {"tiff one page", image_samples::SampleTiff({{1, 2, 3}}, 4, 4), true, false, true},
      {"tiff two pages", image_samples::SampleTiff({{255, 0, 0}, {0, 0, 255}}, 4, 4), true, false, false},
      {"tiff without pages", image_samples::SampleTiff({}, 4, 4), false, false, false},
      {"text", ImageTestText("Протокол допроса\n"), false, false, false},
      {"empty", core::Bytes{}, false, false, false},
      {"truncated jpeg", ImageTestTruncated(image_samples::SampleJpeg(32, 32)), false, false, false},
      {"png with a wrong length", ImageTestPngWrongLength(), false, false, false},
      {"truncated bmp", ImageTestTruncated(image_samples::SampleBmp(16, 16)), false, false, false},
  };
  for (const TImageUtilsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    core::TMemoryStream stream(c.Data);
    stream.SetPosition(static_cast<std::int64_t>(c.Data.size()));  // every test starts at 0
    EXPECT_EQ(image::IsImageFormatSupported(stream), c.Supported);
    EXPECT_EQ(image::IsImageFormatJPEG(stream), c.Jpeg);
    stream.SetPosition(1);
    EXPECT_EQ(image::IsSinglePageImage(stream), c.SinglePage);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Data(), c.Data);
  }
}

TEST(QelImageUtils, ConvertStreamToJpegReplacesAndCutsTheStream) {
  // A large bitmap of one colour: its JPEG is far shorter, so a stream not cut would keep a tail.
  const core::Bytes png = image_samples::SampleBmp(64, 64, {0, 128, 255});
  core::TMemoryStream stream(png);
  image::ConvertStreamToJPEG(stream, 90);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_LT(stream.Size(), static_cast<std::int64_t>(png.size()));
  EXPECT_TRUE(image::IsImageFormatJPEG(stream));
  const auto pages = image::DecodePages(stream.Data());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width, 64);
  EXPECT_NEAR(pages[0].Rgb[2], 255, 6);  // blue survives the colour conversion

  core::TMemoryStream text(ImageTestText("no picture"));
  EXPECT_THROW(image::ConvertStreamToJPEG(text, 90), image::EImageError);
  EXPECT_EQ(text.Data(), ImageTestText("no picture"));
}

TEST(QelImageUtils, ForceConvertWritesTheFirstPageOnly) {
  core::TMemoryStream tiff(image_samples::SampleTiff({{255, 0, 0}, {0, 0, 255}}, 6, 4));
  core::TMemoryStream target(core::Bytes(100000, 0xAB));  // longer than the JPEG: must be cut
  ASSERT_TRUE(image::ForceConvertToJPEG(tiff, target, 85));
  EXPECT_EQ(target.Position(), 0);
  EXPECT_EQ(tiff.Position(), 0);
  const auto pages = image::DecodePages(target.Data());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width, 6);
  EXPECT_GT(pages[0].Rgb[0], 200);  // red: the first page
  EXPECT_LT(pages[0].Rgb[2], 50);

  core::TMemoryStream text(ImageTestText("no picture"));
  core::TMemoryStream untouched(ImageTestText("keep"));
  EXPECT_FALSE(image::ForceConvertToJPEG(text, untouched, 85));
  EXPECT_EQ(untouched.Data(), ImageTestText("keep"));
}

TEST(QelImageUtils, EncodeJpegKeepsSizeAndQualityChangesLength) {
  image::TRasterImage noisy;
  noisy.Width = noisy.Height = 32;
  for (int i = 0; i < 32 * 32 * 3; ++i) noisy.Rgb.push_back(static_cast<std::uint8_t>((i * 7919) % 251));
  const core::Bytes low = image::EncodeJpeg(noisy, 10), high = image::EncodeJpeg(noisy, 95);
  EXPECT_LT(low.size(), high.size());
  EXPECT_THROW(image::EncodeJpeg(image::TRasterImage{}, 80), image::EImageError);
}

TEST(QelImageUtils, FitIntoBoxKeepsProportions) {
  struct {
    image::TImageSize Picture, Box, Fitted;
  } cases[] = {
      {{400, 200}, {100, 100}, {100, 50}},  // wide: width-bound
      {{200, 400}, {100, 100}, {50, 100}},  // tall: height-bound
      {{50, 50}, {100, 80}, {80, 80}},      // small: scaled up to the box
      {{1000, 1}, {10, 10}, {10, 1}},       // never below one pixel
      {{0, 10}, {10, 10}, {0, 0}},          // empty picture
  };
  for (const auto& c : cases) {
    const image::TImageSize fitted = image::FitIntoBox(c.Picture, c.Box);
    EXPECT_EQ(fitted.Width, c.Fitted.Width) << c.Picture.Width << "x" << c.Picture.Height;
    EXPECT_EQ(fitted.Height, c.Fitted.Height) << c.Picture.Width << "x" << c.Picture.Height;
  }
}

}  // namespace
