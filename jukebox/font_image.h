// SPDX-License-Identifier: MIT
// The font sheet, generated at build time by tools/fontgen: 256 x 256 RGBA,
// rows bottom-up, 32 x 36 pixel cells eight to a row from the top of the sheet.
#pragma once

extern const unsigned char texture1[256 * 256 * 4];
