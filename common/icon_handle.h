#pragma once
#include <windows.h>

#include "common/image_decode.h"

// Windows icon handles for native windows and the notification area. The caller owns each
// handle (DestroyIcon), except those of LoadProgramIcon, which are shared.

// An icon of the image's size. With `transparent` the image's alpha is kept; without it every
// pixel is opaque. Nothing for an empty image.
HICON CreateIconFromImage(const DecodedImage& image, bool transparent);

// The executable's resource of type "PNG" with that id, as an icon; nothing when the resource
// is missing or is no image. The device context is accepted for the callers' sake: icons are
// made as 32-bit images with alpha, whatever the display.
HICON IconFromPngResource(int resourceId, HDC deviceContext, bool transparent = true);

// The executable's own icon resource (the group icons 107 and 108).
HICON LoadProgramIcon(int iconResourceId);
