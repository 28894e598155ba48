// The key codes read from the console and not yet taken by the program, oldest first: a ring
// of `Size` codes, filled by the platform's reader and emptied by console_read_key(). The
// reader never pushes more than room() codes.
#pragma once

template <int Size>
class KeyCodeQueue {
 public:
  int count() const { return count_; }
  int room() const { return Size - count_; }

  void push(unsigned char code) {
    codes_[(head_ + count_) % Size] = code;
    ++count_;
  }

  // The oldest code; only when count() > 0.
  int pop() {
    const int code = codes_[head_];
    head_ = (head_ + 1) % Size;
    --count_;
    return code;
  }

 private:
  unsigned char codes_[Size];
  int head_ = 0;
  int count_ = 0;
};
