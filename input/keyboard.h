// The keyboard's transmit path, apart so that tests can see its limits.
#pragma once

#include "morvex.h"

// Single bytes queued in test mode live in a ring of this many bytes; a key
// is refused while this many elements still wait in the loopback queue.
#define CB_KEY_RING 256
