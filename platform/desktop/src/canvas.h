#pragma once
// BGRA canvas helpers shared by the backends.
#include <cstdint>
#include <algorithm>
#include <vector>

namespace oru::desktop::detail {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // bytes B,G,R,A = 0,0,0,0xFF

// Sizes the canvas to exactly w x h pixels (reusing its storage) and paints it black.
inline uint32_t* clearCanvas(std::vector<uint8_t>& bgra, int w, int h) {
  size_t pixels = static_cast<size_t>(w > 0 ? w : 0) * static_cast<size_t>(h > 0 ? h : 0);
  bgra.resize(pixels * 4);
  auto* p = reinterpret_cast<uint32_t*>(bgra.data());
  std::fill_n(p, pixels, kOpaqueBlack);
  return p;
}

inline void fillRect(uint32_t* canvas, int canvasW, int canvasH, int x, int y, int w, int h, uint32_t colour) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > canvasW ? canvasW : x + w, y1 = y + h > canvasH ? canvasH : y + h;
  if (x1 <= x0) return;
  for (int row = y0; row < y1; ++row) std::fill_n(canvas + static_cast<size_t>(row) * canvasW + x0, x1 - x0, colour);
}

}  // namespace oru::desktop::detail
