#include "door/caller.h"

#include "door/mode.h"
#include "door/reset.h"

CallerInfoRecord CallerInfo;
DoorConfigRecord DoorConfig;

namespace {

const DoorResetEntry CallerInfoResetEntry([] { CallerInfo = CallerInfoRecord{}; });
const DoorResetEntry DoorConfigResetEntry([] { DoorConfig = DoorConfigRecord{}; });

} // namespace

bool RemoteMode() { return CallModeIsRemote(DoorMode.Mode); }
