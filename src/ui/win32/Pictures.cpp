#include "Pictures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qrv::ui {

namespace {

constexpr int kButtonPicture = 16;  // a button picture's side at 96 DPI
constexpr int kButtonStates = 6;
constexpr int kGreyedState = 3;     // PBS_DISABLED
// Edge pixels fainter than this are left out of a button picture's mask: on a button lit by
// the mouse they would show as a faint ring of the face colour.
constexpr int kOpaqueFrom = 64;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // colour premultiplied by alpha, all 0..255
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<Rgba> at;  // top row first
  const Rgba& operator()(int x, int y) const { return at[static_cast<std::size_t>(y * width + x)]; }
};

// The 32-bit bitmap resource as it is stored (the fourth byte of each pixel is its alpha).
Pixels Load(int resource) {
  Pixels p;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (found == nullptr) return p;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(instance, found)));
  if (header == nullptr || header->biBitCount != 32 || header->biCompression != BI_RGB) return p;
  p.width = header->biWidth;
  p.height = header->biHeight > 0 ? header->biHeight : -header->biHeight;
  const auto* bits = reinterpret_cast<const std::uint8_t*>(header) + header->biSize;
  p.at.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    const int row = header->biHeight > 0 ? p.height - 1 - y : y;  // bottom-up unless the height is negative
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = bits + (static_cast<std::size_t>(row) * p.width + x) * 4;
      const float a = px[3];
      p.at[static_cast<std::size_t>(y * p.width + x)] = {px[2] * a / 255, px[1] * a / 255, px[0] * a / 255, a};
    }
  }
  return p;
}

// A part of a picture enlarged by a whole number, every pixel a square.
Pixels Enlarged(const Pixels& from, int left, int width, int factor) {
  Pixels to{width * factor, from.height * factor, {}};
  to.at.resize(static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height));
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) to.at[static_cast<std::size_t>(y * to.width + x)] = from(left + x / factor, y / factor);
  }
  return to;
}

// A picture scaled to width x height, each pixel from the four nearest of the source
// (premultiplied, so that transparent neighbours do not darken the edge).
Pixels Smooth(const Pixels& from, int width, int height) {
  Pixels to{width, height, {}};
  to.at.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const float sy = std::clamp((y + 0.5f) * from.height / height - 0.5f, 0.0f, from.height - 1.0f);
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, from.height - 1);
    const float fy = sy - y0;
    for (int x = 0; x < width; ++x) {
      const float sx = std::clamp((x + 0.5f) * from.width / width - 0.5f, 0.0f, from.width - 1.0f);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, from.width - 1);
      const float fx = sx - x0;
      auto mix = [](const Rgba& a, const Rgba& b, float f) {
        return Rgba{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
      };
      to.at[static_cast<std::size_t>(y * width + x)] =
          mix(mix(from(x0, y0), from(x1, y0), fx), mix(from(x0, y1), from(x1, y1), fx), fy);
    }
  }
  return to;
}

// A 24-bit bitmap of the picture laid on face; with a mask (1 where the picture is
// transparent), transparent pixels are black, as an image list draws them through the mask.
HBITMAP OnFace(const Pixels& p, COLORREF face, HBITMAP* mask) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP made = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (made == nullptr) return nullptr;
  const int rowBytes = ((p.width + 15) / 16) * 2;  // monochrome rows are whole 16-bit words
  std::vector<std::uint8_t> maskBits(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(p.height), 0);
  auto* out = static_cast<std::uint8_t*>(bits);
  const float face_[3] = {static_cast<float>(GetBValue(face)), static_cast<float>(GetGValue(face)),
                          static_cast<float>(GetRValue(face))};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgba& c = p(x, y);
      std::uint8_t* px = out + (static_cast<std::size_t>(y) * p.width + x) * 4;
      const bool transparent = mask != nullptr && c.a < kOpaqueFrom;
      const float rest = (255 - c.a) / 255;
      const float bgr[3] = {c.b + face_[0] * rest, c.g + face_[1] * rest, c.r + face_[2] * rest};
      for (int i = 0; i < 3; ++i) px[i] = transparent ? 0 : static_cast<std::uint8_t>(std::clamp(bgr[i] + 0.5f, 0.0f, 255.0f));
      px[3] = 0;
      if (transparent) maskBits[static_cast<std::size_t>(y * rowBytes + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  if (mask != nullptr) *mask = ::CreateBitmap(p.width, p.height, 1, 1, maskBits.data());
  return made;
}

}  // namespace

int PictureFactor(int dpi) { return std::max(1, (dpi * 2 + 96) / 192); }

HBITMAP LogoBitmap(int resource, int dpi, COLORREF face) {
  const Pixels logo = Load(resource);
  if (logo.width == 0) return nullptr;
  const int width = std::max(1, (logo.width * dpi + 48) / 96);
  const int height = std::max(1, (logo.height * dpi + 48) / 96);
  return OnFace(width == logo.width ? logo : Smooth(logo, width, height), face, nullptr);
}

HIMAGELIST ButtonPictures(int resource, int dpi, COLORREF face) {
  const int factor = PictureFactor(dpi);
  const int side = kButtonPicture * factor;
  HIMAGELIST images = ::ImageList_Create(side, side, ILC_COLOR24 | ILC_MASK, kButtonStates, 0);
  const Pixels strip = Load(resource);
  if (strip.width < kButtonPicture || strip.height < kButtonPicture) return images;
  for (int state = 0; state < kButtonStates; ++state) {
    // Two states side by side; a single picture serves both.
    const int left = (state == kGreyedState && strip.width >= 2 * kButtonPicture) ? kButtonPicture : 0;
    HBITMAP mask = nullptr;
    HBITMAP colour = OnFace(Enlarged(strip, left, kButtonPicture, factor), face, &mask);
    ::ImageList_Add(images, colour, mask);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
  }
  return images;
}

HIMAGELIST HelpPictures(int dpi) {
  const int side = kButtonPicture * PictureFactor(dpi);
  HIMAGELIST images = ::ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, kButtonStates, 0);
  // The system draws its icon at the size asked for from its own larger pictures.
  HICON help = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(32514) /* IDI_QUESTION */, IMAGE_ICON,
                                               side, side, 0));
  for (int i = 0; i < kButtonStates; ++i) ::ImageList_ReplaceIcon(images, -1, help);
  ::DestroyIcon(help);
  return images;
}

}  // namespace qrv::ui
