#include "layout/CueSheet.h"

#include "frame/MsgVec.h"

int32_t CuePointAddress(const CuePoint& Point) { return MSFToLBA(Point.Minute, Point.Second, Point.Frame); }
