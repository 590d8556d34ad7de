/*
 * Hands the delay to the destroy call once, so no `update` has to count it.
 */
#include "frontend/AutoDelete.h"

void AutoDelete::start() { object().destroy(deleteTime); }

void AutoDelete::describe(hop::Fields& f) { f.field("deleteTime", deleteTime); }

HOPLARK_BEHAVIOUR(AutoDelete);
