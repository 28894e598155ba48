// Several back ends offered as one: the output types of each, in the order the back ends are
// given (a type two of them offer is the first's), each type's drivers, checks and streams
// served by the back end that offers it. The machine's default output type is the first back
// end's that has one.
#pragma once

#include <memory>
#include <vector>

#include "sound/sound_backend.h"

std::unique_ptr<SoundBackend> make_combined_backend(
    std::vector<std::unique_ptr<SoundBackend>> parts);
