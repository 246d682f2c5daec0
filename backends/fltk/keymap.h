#pragma once
// FLTK's key numbers as Windows numbers its virtual keys, which is what the forms are written
// against.

namespace velmor::fltk {

// 0 for a key that has none there (still a key).
int windowsKeyCode(int key);

}  // namespace velmor::fltk
