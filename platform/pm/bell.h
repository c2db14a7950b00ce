// The display's bell, for the control program's DosBeep.
#pragma once

namespace pm {

// Rings the bell once; nothing when there is no display.
void RingBell();

}  // namespace pm
