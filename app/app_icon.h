#pragma once

#include <QIcon>

namespace shelf {

/// The program's icon (window, tray), drawn in the skin's accent colour.
QIcon application_icon();

}  // namespace shelf
