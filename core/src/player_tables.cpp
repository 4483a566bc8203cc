// SPDX-License-Identifier: MIT
// The period table (seven octaves, then zeros) and the vibrato shape.
#include "kwplay/player.h"

const unsigned short Player::zmper[256] = {
    6848, 6464, 6080, 5760, 5440, 5120, 4832, 4576, 4320, 4064, 3840, 3616,
    3424, 3232, 3040, 2880, 2720, 2560, 2416, 2288, 2160, 2032, 1920, 1808,
    1712, 1616, 1520, 1440, 1360, 1280, 1208, 1144, 1080, 1016, 960,  904,
    856,  808,  760,  720,  680,  640,  604,  572,  540,  508,  480,  452,
    428,  404,  380,  360,  340,  320,  302,  286,  270,  254,  240,  226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
    107,  101,  95,   90,   85,   80,   76,   72,   68,   64,   60,   57,
    // Entries 84 to 255: no pitch.
};

const short Player::vibtable[8] = {0, 64, 128, 64, 0, -64, -128, -64};

// Notes index the table at note + 35; an index below the table gives no pitch,
// like the zero entries above it.
unsigned short Player::NotePeriod(int index) const { return index < 0 || index > 255 ? 0 : zmper[index]; }
