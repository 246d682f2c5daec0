/*
 * Decodes an image resource through the Windows Imaging Component into 32-bit pixels held in
 * memory, then paints them over a solid colour. Loading needs COM initialized on the calling
 * thread and does the decoding once; drawing works from the stored pixels and does nothing while
 * there are none. The two share the width, the height and the pixel array, which change together
 * after a complete decode.
 */
#include "backends/win32/picture.h"

#include <wincodec.h>

#include "platform/blend.h"

namespace velmor::win32 {

namespace {

// Spelled out so that nothing links windowscodecs.dll by import: COM finds it by its full path.
constexpr CLSID kWicImagingFactory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kPixelFormat32bppPBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// Owns one COM reference and releases it at scope end. The address operator exposes the raw slot
// without releasing what it holds, so fill each pointer once.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

bool Picture::load(HINSTANCE instance, int id) {
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
  HGLOBAL handle = resource ? LoadResource(instance, resource) : nullptr;
  auto* bytes = static_cast<BYTE*>(handle ? LockResource(handle) : nullptr);
  const DWORD size = resource ? SizeofResource(instance, resource) : 0;
  if (!bytes || size == 0) return false;

  // Destroyed in reverse order, so the converter goes before the frame, decoder and stream it
  // reads from.
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT w = 0;
  UINT h = 0;
  // The chain stops at the first failure, so no later call uses a pointer that was not filled.
  if (FAILED(CoCreateInstance(kWicImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateStream(&stream)) || FAILED(stream->InitializeFromMemory(bytes, size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, kPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0) {
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4,
                                   reinterpret_cast<BYTE*>(pixels.data())))) {
    return false;
  }
  // Set only after the copy succeeded: a failed load leaves the previous picture intact.
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  premultiplied_ = std::move(pixels);
  return true;
}

void Picture::draw(HDC dc, int x, int y, COLORREF background) const {
  if (premultiplied_.empty()) return;
  // Over a solid background, premultiplied colour plus the background's share is the exact
  // result, so one plain blit draws the picture with its transparency.
  const std::uint8_t bgR = GetRValue(background);
  const std::uint8_t bgG = GetGValue(background);
  const std::uint8_t bgB = GetBValue(background);
  std::vector<std::uint32_t> composed(premultiplied_.size());
  for (std::size_t i = 0; i < composed.size(); ++i) {
    // Blue is the lowest byte and alpha the highest: 0x80402010 splits into alpha 0x80, red 0x40,
    // green 0x20 and blue 0x10.
    const std::uint32_t p = premultiplied_[i];
    const auto alpha = static_cast<std::uint8_t>(p >> 24);
    const std::uint32_t b = overBackground(static_cast<std::uint8_t>(p), alpha, bgB);
    const std::uint32_t g = overBackground(static_cast<std::uint8_t>(p >> 8), alpha, bgG);
    const std::uint32_t r = overBackground(static_cast<std::uint8_t>(p >> 16), alpha, bgR);
    composed[i] = b | (g << 8) | (r << 16);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width_;
  // The decoder delivers the top row first; a positive height would draw the picture upside down.
  info.bmiHeader.biHeight = -height_;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                    static_cast<UINT>(height_), composed.data(), &info, DIB_RGB_COLORS);
}

}  // namespace velmor::win32
