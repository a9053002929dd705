#pragma once

// The moves of the play state between a song and the menus: a song started,
// restarted or stopped. The commands of keys and pad (commands.cpp) call
// them; they call nothing back, so the input code sits above them alone.

#include "game/PlayState.h"

// The selected song from its start, out of the menu; with no song to play
// (an empty music folder) the menu stays and the log says why.
void playSelected(PlayState& play);
// The song from its start with a fresh score and an empty course.
void restartSong(PlayState& play);
// The song stopped, the score and the course cleared, back in the menu.
void returnToMenu(PlayState& play);
