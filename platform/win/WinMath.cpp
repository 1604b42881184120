#include "win/WinMath.h"
