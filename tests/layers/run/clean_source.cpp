// A clean source of the layer check's test: its folder also holds a header with no source
// of its own (header_only.h), which the check must find and read all the same.
#include "run/header_only.h"

#include <vector>
