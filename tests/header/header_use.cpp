// The same uses of the header, compiled as C++.
#include "header_use.c"
