// The sysop's view of a call that has no local screen: the node's socket in
// the game directory, through which tvwatch shows the video memory with the
// status rows and sends the sysop's keys.
#pragma once

#include <string>

#include "door/base/halt.h"

struct SysopViewRecord {
    bool Open = false; // the node's socket is offered
};
extern SysopViewRecord SysopView;

// The node's socket, in the game directory: ".node<N>.sock".
std::string SysopViewPath();
// Offers the view where the local screen would have opened. One that cannot
// be offered is told in the log; the call goes on without it.
void SysopViewOpen();
// The call's info for tvwatch's list (at every status line draw).
void SysopViewUpdate();
// Tells a watcher why the call ends and removes the socket.
void SysopViewClose(EndReason reason);

// The sysop sees the video memory: on the local screen or through the view.
bool DoorSysopSees();
// Local keys are the sysop's: the local keyboard's, or those of a watcher
// who may type. Never the caller's stream.
bool DoorSysopTypes();
