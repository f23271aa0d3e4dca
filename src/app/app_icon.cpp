/*
 * Paints the icon pixel by pixel onto a transparent 16 x 16 image; blocks are filled rectangles
 * with inclusive bounds, drawn in list order so the white bars overwrite the blue block.
 */
#include "app/app_icon.h"

#include <QColor>

namespace opsdesk {

QImage make_app_icon() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  struct Block {
    const char* color;
    int left, right, top, bottom;  // inclusive
  };
  static constexpr Block blocks[] = {
      {"#2563eb", 3, 12, 2, 13},
      {"#ffffff", 5, 10, 4, 5},
      {"#ffffff", 5, 10, 8, 9},
      {"#ffffff", 5, 10, 12, 12},
  };
  for (const Block& block : blocks) {
    const QRgb rgb = QColor(QLatin1String(block.color)).rgb();
    for (int y = block.top; y <= block.bottom; ++y)
      for (int x = block.left; x <= block.right; ++x) image.setPixel(x, y, rgb);
  }
  return image;
}

}  // namespace opsdesk
