// Placeholder until the sound layer lands: a library that offers nothing.
#include "sound/fsound.h"
#include "sound/select_output.h"

float FSOUND_GetVersion() { return 0.0f; }
signed char FSOUND_SetOutput(int32_t) { return 0; }
int32_t FSOUND_GetOutput() { return 0; }
int32_t FSOUND_GetNumDrivers() { return 0; }
// An empty string, not null, so the result can be read as text even though the driver count is 0.
const char* FSOUND_GetDriverName(int32_t) { return ""; }
signed char FSOUND_SetDriver(int32_t) { return 0; }
signed char FSOUND_Init(int32_t, int32_t, uint32_t) { return 0; }
int32_t FSOUND_GetError() { return 3; }
// The callback is neither kept nor called; null tells the caller there is no stream.
FSOUND_STREAM* FSOUND_Stream_Create(FSOUND_STREAMCALLBACK, int32_t, uint32_t, int32_t, void*) {
  return nullptr;
}
// Failure is -1 here, where the neighbouring calls use 0.
int32_t FSOUND_Stream_Play(int32_t, FSOUND_STREAM*) { return -1; }
signed char FSOUND_Stream_Close(FSOUND_STREAM*) { return 0; }
void FSOUND_Close() {}
bool select_output(KeyReader) { return false; }
const char* sound_error_text(int32_t) { return "Unknown error"; }
