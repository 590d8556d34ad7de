/*
 * Starts a single linear tween relative to where the object stands, with no move back afterwards.
 */
#include "frontend/MyMveFX.h"

void MyMveFX::start() {
    tweens().moveBy(object(),
                    {{"x", xMveAmnt}, {"y", yMveAmnt}, {"time", tme}, {"easetype", "linear"}});
}

void MyMveFX::describe(hop::Fields& f) {
    f.field("xMveAmnt", xMveAmnt);
    f.field("yMveAmnt", yMveAmnt);
    f.field("tme", tme);
}

HOPLARK_BEHAVIOUR(MyMveFX);
