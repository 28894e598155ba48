// Terminal key decoding: the bytes a terminal sends, turned into the key codes the program
// reads.
//
// A terminal sends arrows, function keys and the editing keys as escape sequences that start
// with byte 27, the same byte as the Esc key. The program wants each such key as two codes,
// a prefix and the key's code:
//   F1..F10                                  0, then 59..68
//   Up, Left, Right, Down                  224, then 72, 75, 77, 80
//   Home, End, Page Up, Page Down,         224, then 71, 79, 73, 81,
//   Insert, Delete                                   82, 83
// Every other byte is one code, itself. A lone Esc is 27: the decoder holds a 27 until the
// next byte shows what it starts, or until the reader reports a pause (no byte within the
// escape wait), which makes it the Esc key.
//
// Forms understood (xterm, VT220, rxvt, the Linux console):
//   ESC [ A..D, ESC O A..D                  arrows; ESC [ 1;5A and other modifiers give the
//                                            plain key
//   ESC [ H, ESC [ F, ESC O H, ESC O F      Home, End
//   ESC [ n ~ (also rxvt's ^ $ @ endings)   1 or 7 Home, 2 Insert, 3 Delete, 4 or 8 End,
//                                            5 Page Up, 6 Page Down, 11..15 F1..F5,
//                                            17..21 F6..F10
//   ESC O P..S, ESC [ 1;2P..S               F1..F4
//   ESC [ [ A..E                            F1..F5 (Linux console)
//   ESC O j..y, ESC O M, ESC O X            the application keypad: the character on the key
//                                            ("*+,-./" and the digits, Enter as 10, '=')
// Anything else that starts with ESC [ or ESC O (F11, Shift-Tab, focus reports, bracketed
// paste marks, a sequence cut short by a pause or by a control byte) is dropped whole: it is
// a key the program has no code for, and reading it as Esc followed by letters would press
// keys the user never pressed. ESC followed by any other byte is how terminals send Alt with
// that key: the key is read afresh without its ESC, so an Alt chord never reads as Esc (and
// ESC ESC [ A, rxvt's Alt-Up, is Up).
#pragma once

// The codes that one input byte (or one pause) completes: none, one or two.
struct DecodedKeys {
  int count = 0;
  unsigned char codes[2] = {0, 0};
};

class KeyDecoder {
 public:
  // Takes the next byte the terminal sent.
  DecodedKeys feed(unsigned char byte);

  // The input went quiet for the escape wait: a held ESC is the Esc key (27); an unfinished
  // sequence is dropped.
  DecodedKeys pause();

  // True while bytes are held: the reader should give the next byte the escape wait to
  // arrive, then call pause().
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction };

  DecodedKeys finish_csi(unsigned char final_byte);

  State state_ = State::kGround;
  // The CSI sequence so far: its first numeric parameter (-1 when absent, saturating), and
  // whether anything else (a private marker, an intermediate byte) makes it one we do not
  // read.
  int first_param_ = -1;
  bool in_first_param_ = true;
  bool foreign_ = false;
  bool csi_empty_ = true;  // nothing yet after ESC [ (ESC [ [ is the Linux console's form)
};
