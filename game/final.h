// The final fight against the dragon, open at level 9.
#pragma once

#include "game/data/player.h"

// The character's fields after the final fight; Alias and UserName stay.
void RestartValues(PlayerRecord& p);
// The scripted dragon fight; leaves CurrentPlayer restarted and MenuKey "q".
void FinalFight();
