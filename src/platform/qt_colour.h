#pragma once

// The one way from a 0x00BBGGRR Colour to what Qt paints with. GUI side only.

#include "platform/colour.h"

#include <QColor>

namespace tavlo {

/// The QColor of a 0x00BBGGRR colour.
inline QColor toQColor(Colour colour)
{
    return QColor(int(redOf(colour)), int(greenOf(colour)), int(blueOf(colour)));
}

} // namespace tavlo
