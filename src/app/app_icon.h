#pragma once

#include <QImage>

namespace opsdesk {

// The program's 16 x 16 icon: a blue block with three white bars, the lowest one pixel high.
QImage make_app_icon();

}  // namespace opsdesk
