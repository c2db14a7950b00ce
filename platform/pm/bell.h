// The display's bell, for the control program's DosBeep.
#pragma once

namespace pm {

// Rings the bell once at `frequency` Hz for `duration` ms, where the display
// lets a bell have a pitch; nothing when there is no display.
void RingBell(unsigned frequency, unsigned duration);

}  // namespace pm
