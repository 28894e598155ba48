// The oscilloscope picture's size, and the record of which of its rows hold anything.
#pragma once

constexpr int kScopeWidth = 640;
constexpr int kScopeHeight = 800;

// The rows of a picture surface that may hold a pixel other than black: those drawn into since
// the surface was last cleared, one flag a row. A pass draws rows 1 to 799 only, so clearing
// the flagged rows of a surface that was black to begin with leaves it all black, as clearing
// every row would, for a fraction of the memory traffic.
struct DrawnRows {
  bool drawn[kScopeHeight] = {};
};
