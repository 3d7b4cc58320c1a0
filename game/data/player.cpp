/*
 * Defines the shared character record and a reset entry restoring its defaults.
 */
#include "game/data/player.h"

#include "door/base/reset.h"

PlayerRecord CurrentPlayer;

namespace {

const DoorResetEntry CurrentPlayerResetEntry([] { CurrentPlayer = PlayerRecord{}; });

} // namespace
