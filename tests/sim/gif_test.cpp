#include "platform/gif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmor {
namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same picture as libgif reads it: its first image, the transparent colour at alpha 0.
Rgba withLibgif(const std::string& path) {
  int status = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  Rgba image;
  if (!gif) return image;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* colours =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    image.width = frame.ImageDesc.Width;
    image.height = frame.ImageDesc.Height;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) {
      const int index = frame.RasterBits[i];
      if (index == control.TransparentColor || index >= colours->ColorCount) continue;
      image.pixels[i * 4] = colours->Colors[index].Red;
      image.pixels[i * 4 + 1] = colours->Colors[index].Green;
      image.pixels[i * 4 + 2] = colours->Colors[index].Blue;
      image.pixels[i * 4 + 3] = 255;
    }
  }
  DGifCloseFile(gif, &status);
  return image;
}

const std::string kPicture = std::string(VELMOR_SOURCE_DIR) + "/resources/picture1.gif";

TEST(Gif, ThePictureDecodesAsLibgifDecodesIt) {
  const std::vector<std::uint8_t> bytes = fileBytes(kPicture);
  ASSERT_FALSE(bytes.empty());
  std::string error;
  const Rgba ours = decodeGif(bytes.data(), bytes.size(), error);
  const Rgba reference = withLibgif(kPicture);
  ASSERT_GT(reference.width, 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ours.width, reference.width);
  EXPECT_EQ(ours.height, reference.height);
  EXPECT_TRUE(ours.pixels == reference.pixels);
  // The picture has see-through pixels and opaque ones, so both ways are compared.
  int transparent = 0;
  for (std::size_t i = 3; i < ours.pixels.size(); i += 4) transparent += ours.pixels[i] == 0;
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, ours.width * ours.height);
}

// Every cut of the file, and every single damaged byte, is read within its bytes: an image of
// the full size or none, with a reason.
TEST(Gif, CutOrDamagedBytesGiveTheFullImageOrNoneWithAReason) {
  const std::vector<std::uint8_t> bytes = fileBytes(kPicture);
  ASSERT_FALSE(bytes.empty());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + length);
    std::string error;
    const Rgba image = decodeGif(cut.data(), cut.size(), error);
    if (image.width == 0) {
      EXPECT_NE(error, "") << length;
    } else {
      EXPECT_EQ(image.pixels.size(), std::size_t{196} * 60 * 4) << length;
    }
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    damaged[at] ^= 0xFF;
    std::string error;
    const Rgba image = decodeGif(damaged.data(), damaged.size(), error);
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 4) << at;
    if (image.width == 0) {
      EXPECT_NE(error, "") << at;
    }
  }
}

TEST(Gif, OtherBytesAreNoGif) {
  const std::string png = "\x89PNG\r\n\x1a\n0000000000000";
  std::string error;
  const Rgba image =
      decodeGif(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), error);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(error, "not a GIF");
}

}  // namespace
}  // namespace velmor
