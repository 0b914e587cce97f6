// The web build has no SDL. The WAV writer's header names SDL's audio stream
// type for a member; the web writes no WAV (see web_stubs.cpp), so the name
// is all it needs.
#pragma once

typedef struct SDL_AudioStream SDL_AudioStream;
