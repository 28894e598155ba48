// Our own JACK client as a back end: the output type JACK (kOutputJack) while a JACK server
// runs. Its drivers are the server's clients that take stereo sound (the ones with two audio
// inputs or more: "system", the server's playback ports; a recorder); a stream is our client
// with two output ports, out_1 and out_2, connected to the chosen client's first two inputs,
// and fed from the DeviceFeed in JACK's process cycle. The server is never started for us.
#pragma once

#include <memory>

#include "sound/sound_backend.h"

// `client_name`: the name the program joins the server under until name_client() gives
// another.
std::unique_ptr<SoundBackend> make_jack_backend(const char* client_name);
