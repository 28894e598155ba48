// The host APIs PortAudio starts: all of its own but JACK, which the program plays through
// with a client of its own (device/jack_backend.h).
#pragma once

// Called before PortAudio's first Pa_Initialize (it does nothing itself: calling it links the
// host API table of portaudio_host_apis_linux.cpp into the program in place of PortAudio's).
void use_portaudio_host_apis_without_jack();
