/*
 * Decodes a GIF from memory: giflib pulls its input through readBytes, and the first frame's
 * colour indexes become RGBA. The Reader on decodeGif's stack holds the position, so it must last
 * until DGifCloseFile.
 */
#include "backends/fltk/picture.h"

#include <gif_lib.h>

#include <cstring>

namespace velmor::fltk {

namespace {

struct Reader {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t at = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t left = reader->size - reader->at;
  // Near the end the caller gets what is left: 10 bytes wanted with 4 left returns 4, then 0.
  const std::size_t n = static_cast<std::size_t>(wanted) < left ? wanted : left;
  std::memcpy(out, reader->bytes + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

}  // namespace

Rgba decodeGif(const unsigned char* bytes, std::size_t size, std::string& error) {
  Reader reader{bytes, size};
  int status = 0;
  GifFileType* gif = DGifOpen(&reader, readBytes, &status);
  if (!gif) {
    error = GifErrorString(status);
    return {};
  }
  Rgba image;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    error = GifErrorString(gif->Error);
  } else {
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colours take precedence over the file's shared ones; a GIF may have neither.
    const ColorMapObject* colours =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    // A frame without a control block leaves this untouched; a plain zero would make colour 0
    // transparent.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    const int w = frame.ImageDesc.Width;
    const int h = frame.ImageDesc.Height;
    if (!colours || w <= 0 || h <= 0) {
      error = "no colours or no pixels";
    } else {
      image.width = w;
      image.height = h;
      const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
      image.pixels.assign(count * 4, 0);
      for (std::size_t i = 0; i < count; ++i) {
        const int index = frame.RasterBits[i];
        // Skipped pixels keep the zeros from assign, alpha included; the second test also keeps
        // the lookup inside the colour table.
        if (index == control.TransparentColor || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        std::uint8_t* p = &image.pixels[i * 4];
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
  }
  DGifCloseFile(gif, &status);
  return image;
}

}  // namespace velmor::fltk
