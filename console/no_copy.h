// A base for the owners of a process-wide resource (the terminal's mode, standard error): one
// owner for each, never copied.
#pragma once

struct NoCopy {
  NoCopy() = default;
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
};
