// Stands for the component set: a static library with resources, copied into several
// modules, each of which must find its own copy of the strings.
#include "win/Resources.h"

HINSTANCE ServicesStaticModule() { return HInstance(); }
int ServicesStaticString(char* Buffer, int Size) { return LoadString(HInstance(), 500, Buffer, Size); }
