// The sound library's error texts.
#pragma once

#include <cstdint>

// The message for a sound-library error code; never null.
const char* sound_error_text(int32_t code);
