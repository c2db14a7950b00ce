// The whole platform API the program may include.
#pragma once

#include "platform/base.h"
#include "platform/dos.h"
#include "platform/pm.h"
#include "platform/vt.h"
