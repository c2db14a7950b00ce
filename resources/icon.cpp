// Icon 1000: a terminal with a prompt on its screen, cabled to a serial
// plug. Shown by the frame and by the About box.
#include "platform/platform.h"
#include "resources/ids.h"

extern const ICONTEMPLATE aiconProgram[];
extern const ULONG ciconProgram;

// Each string has to be 32 characters wide and the array has to hold 32 of them: a string too few
// would still compile and leave a null pointer as the last row.
static const PCSZ apszIconRows[32] = {
    "                                ", " kkkkkkkkkkkkkkkkkkkkkkkkk      ",
    " kwwwwwwwwwwwwwwwwwwwwwwwk      ", " kwdddddddddddddddddddddgk      ",
    " kwdbbbbbbbbbbbbbbbbbbbdgk      ", " kwdbGGGGGGGGGbbbbbbbbbdgk      ",
    " kwdbbbbbbbbbbbbbbbbbbbdgk      ", " kwdbGGGGGGGGGGGGGbbbbbdgk      ",
    " kwdbbbbbbbbbbbbbbbbbbbdgk      ", " kwdbGGGGGGbbbbbbbbbbbbdgk      ",
    " kwdbbbbbbbbbbbbbbbbbbbdgkkkd   ", " kwdbGGbGGbbbbbbbbbbbbbdgk kd   ",
    " kwdbGbbGGbbbbbbbbbbbbbdgk kd   ", " kwdbbbbbbbbbbbbbbbbbbbdgk kd   ",
    " kwdbbbbbbbbbbbbbbbbbbbdgk kd   ", " kwdbbbbbbbbbbbbbbbbbbbdgk kd   ",
    " kwdddddddddddddddddddddgk kd   ", " kwggggggggggggggggggggggk kd   ",
    " kwggggggggggggggggggGGggk kd   ", " kkkkkkkkkkkkkkkkkkkkkkkkk kd   ",
    "         ddddddddd         kd   ", "         ddddddddd         kd   ",
    "      kkkkkkkkkkkkkkk      kd   ", "      kkkkkkkkkkkkkkk      kd   ",
    "                           kd   ", "                          dddd  ",
    "                     kkkkkkkkkkk", "                     kykykykykyk",
    "                     kyyyyyyyyyk", "                     kyykykykyyk",
    "                      kkkkkkkkk ", "                                ",
};

// The palette runs on without separators, eight characters to a colour: "k#000000" makes k black.
// Case counts, as g is light grey and G is green. The blank has no entry.
const ICONTEMPLATE aiconProgram[] = {
    {ID_RESOURCE, 32, 32, "k#000000w#ffffffg#c0c0c0d#606060b#002800G#30e030y#d0b040", apszIconRows},
};

const ULONG ciconProgram = sizeof(aiconProgram) / sizeof(aiconProgram[0]);
