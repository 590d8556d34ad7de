/*
 * Offers `leave` as a named operation that asks the scene service to quit.
 */
#include "frontend/LeaveApp.h"

void LeaveApp::leave() { scene().quit(); }

void LeaveApp::describe(hop::Fields& f) {
    f.operation("leave", [this] { leave(); });
}

HOPLARK_BEHAVIOUR(LeaveApp);
