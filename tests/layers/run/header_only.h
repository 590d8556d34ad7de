#pragma once
// clang-format off
// Planted faults for the layer check's test, in the order and on the lines it expects: a
// behaviour header with no source beside it, reaching the engine through a parent folder
// and a library through a name with no slash.

#include "run/../engine/world.h"
#include "platform/./object.h"
#include <sqlite3.h>
#include <box2d/box2d.h>
#include <string>
