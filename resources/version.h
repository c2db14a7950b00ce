// The program's version, as the About box shows it and the profile records it.
#pragma once

#define MORVEX_VERSION "0.11b"
