#include "door/sysopview.h"

#include "door/base/caller.h"
#include "door/base/mode.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "door/log.h"
#include "platform/platform.h"

SysopViewRecord SysopView;

namespace {

const DoorResetEntry SysopViewResetEntry([] { SysopView = SysopViewRecord{}; });

} // namespace

std::string SysopViewPath() { return ".node" + std::to_string(CallerInfo.NodeNumber) + ".sock"; }

void SysopViewOpen() {
    SysopView.Open = PlatWatchOpen(SysopViewPath());
    if (!SysopView.Open) {
        LogLine("note " + PlatWatchMessage());
        return;
    }
    SysopViewUpdate();
}

void SysopViewUpdate() {
    if (!SysopView.Open) return;
    WatchInfo info;
    info.Node = CallerInfo.NodeNumber;
    info.Caller = CallerInfo.CallerName;
    info.Alias = CallerInfo.CallerAlias;
    info.MinutesOn = MinutesUsed();
    info.MinutesLeft = DoorMinutesLeft();
    info.Mode = CallModeName(DoorMode.Mode);
    PlatWatchSetInfo(info);
}

void SysopViewClose(EndReason reason) {
    if (!SysopView.Open) return;
    SysopView.Open = false;
    PlatWatchClose(EndReasonName(reason));
}

bool DoorSysopSees() { return DoorHasLocalScreen() || SysopView.Open; }

// With the view open, the platform's keys are those of a watcher who may
// type: nothing else is read as a key then.
bool DoorSysopTypes() { return DoorHasLocalScreen() || SysopView.Open; }
