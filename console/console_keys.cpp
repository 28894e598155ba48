#include "console/console_keys.h"

namespace {

constexpr unsigned char kEsc = 27;
// The prefixes of the two-code keys: function keys, and the grey cursor and editing keys.
constexpr unsigned char kFunctionPrefix = 0;
constexpr unsigned char kCursorPrefix = 224;
// The scan codes that follow the prefix.
constexpr unsigned char kF1 = 59;  // F1..F10 are 59..68
constexpr unsigned char kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77,
                        kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
// A parameter this large is no key number; saturating keeps long digit runs harmless.
constexpr int kParamLimit = 1000;

DecodedKeys none() { return {}; }

DecodedKeys one(unsigned char code) {
  DecodedKeys d;
  d.count = 1;
  d.codes[0] = code;
  return d;
}

DecodedKeys two(unsigned char prefix, unsigned char code) {
  DecodedKeys d;
  d.count = 2;
  d.codes[0] = prefix;
  d.codes[1] = code;
  return d;
}

// The key a final letter names, shared by ESC [ x and ESC O x; none for other letters.
DecodedKeys letter_key(unsigned char letter) {
  switch (letter) {
    case 'A': return two(kCursorPrefix, kUp);
    case 'B': return two(kCursorPrefix, kDown);
    case 'C': return two(kCursorPrefix, kRight);
    case 'D': return two(kCursorPrefix, kLeft);
    case 'H': return two(kCursorPrefix, kHome);
    case 'F': return two(kCursorPrefix, kEnd);
    case 'P': case 'Q': case 'R': case 'S':
      return two(kFunctionPrefix, static_cast<unsigned char>(kF1 + (letter - 'P')));
    default: return none();
  }
}

// The key of ESC [ n ~ (VT220 numbering; 7 and 8 are rxvt's Home and End).
DecodedKeys numbered_key(int n) {
  switch (n) {
    case 1: case 7: return two(kCursorPrefix, kHome);
    case 2: return two(kCursorPrefix, kInsert);
    case 3: return two(kCursorPrefix, kDelete);
    case 4: case 8: return two(kCursorPrefix, kEnd);
    case 5: return two(kCursorPrefix, kPageUp);
    case 6: return two(kCursorPrefix, kPageDown);
    default: break;
  }
  // F1..F5 are 11..15; the numbering skips 16, so F6..F10 are 17..21.
  if (n >= 11 && n <= 15) return two(kFunctionPrefix, static_cast<unsigned char>(kF1 + (n - 11)));
  if (n >= 17 && n <= 21) return two(kFunctionPrefix, static_cast<unsigned char>(kF1 + 5 + (n - 17)));
  return none();
}

// The application keypad's ESC O x: the character printed on the key, or none.
DecodedKeys keypad_key(unsigned char letter) {
  if (letter >= 'j' && letter <= 'y') return one(static_cast<unsigned char>("*+,-./0123456789"[letter - 'j']));
  if (letter == 'M') return one('\n');  // keypad Enter reads as the main Enter key
  if (letter == 'X') return one('=');
  return none();
}

bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_sequence_byte(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

DecodedKeys KeyDecoder::feed(unsigned char byte) {
  const bool in_sequence =
      state_ == State::kCsi || state_ == State::kSs3 || state_ == State::kLinuxFunction;
  if (in_sequence && !is_sequence_byte(byte)) {
    // A control byte cannot be inside a sequence: the sequence was cut short. Drop it and read
    // the byte as what it is (an ESC starts a new sequence).
    state_ = State::kGround;
    return feed(byte);
  }
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        return none();
      }
      return one(byte);

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        first_param_ = -1;
        in_first_param_ = true;
        foreign_ = false;
        csi_empty_ = true;
        return none();
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return none();
      }
      // Alt with a key (or ESC ESC): the key alone, read afresh.
      state_ = State::kGround;
      return feed(byte);

    case State::kCsi:
      if (csi_empty_ && byte == '[') {
        state_ = State::kLinuxFunction;
        return none();
      }
      csi_empty_ = false;
      if (byte >= '0' && byte <= '9') {
        if (in_first_param_) {
          int p = first_param_ < 0 ? 0 : first_param_;
          p = p * 10 + (byte - '0');
          first_param_ = p > kParamLimit ? kParamLimit : p;
        }
        return none();
      }
      if (byte == ';' || byte == ':') {  // further parameters are modifiers: ignored
        in_first_param_ = false;
        return none();
      }
      if (byte >= 0x3C && byte <= 0x3F) {  // private markers < = > ?: replies, not keys
        foreign_ = true;
        return none();
      }
      if (byte == '$' && first_param_ >= 0) {  // rxvt's Shift form of ESC [ n ~
        state_ = State::kGround;
        return finish_csi(byte);
      }
      if (!is_final_byte(byte)) {  // an intermediate byte: some other kind of sequence
        foreign_ = true;
        return none();
      }
      state_ = State::kGround;
      return finish_csi(byte);

    case State::kSs3:
      if (byte >= 0x30 && byte <= 0x3F) return none();  // a modifier parameter: ignored
      state_ = State::kGround;
      {
        DecodedKeys d = letter_key(byte);
        return d.count > 0 ? d : keypad_key(byte);
      }

    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        return two(kFunctionPrefix, static_cast<unsigned char>(kF1 + (byte - 'A')));
      }
      return none();
  }
  return none();
}

DecodedKeys KeyDecoder::finish_csi(unsigned char final_byte) {
  if (foreign_) return none();
  switch (final_byte) {
    case '~': case '^': case '@': case '$':  // plain, Ctrl, Ctrl-Shift, Shift (rxvt)
      return numbered_key(first_param_);
    default:
      // ESC [ A and ESC [ 1;5A are keys; ESC [ 2A is not anything a key sends.
      if (first_param_ == -1 || first_param_ == 1) return letter_key(final_byte);
      return none();
  }
}

DecodedKeys KeyDecoder::pause() {
  const bool lone_escape = state_ == State::kEscape;
  state_ = State::kGround;
  return lone_escape ? one(kEsc) : none();
}
