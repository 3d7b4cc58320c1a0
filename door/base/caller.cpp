#include "door/base/caller.h"

#include "door/base/mode.h"
#include "door/base/reset.h"

CallerInfoRecord CallerInfo;
DoorConfigRecord DoorConfig;

namespace {

const DoorResetEntry CallerInfoResetEntry([] { CallerInfo = CallerInfoRecord{}; });
const DoorResetEntry DoorConfigResetEntry([] { DoorConfig = DoorConfigRecord{}; });

} // namespace

bool RemoteMode() { return CallModeIsRemote(DoorMode.Mode); }
