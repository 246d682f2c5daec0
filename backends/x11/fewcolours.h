#pragma once
// Text on a screen of 256 colours or fewer. There, what the render extension draws of a glyph
// over a grey takes the whole of the glyph's box (Xvfb at depth 8, PseudoColor and TrueColor
// alike; white on black and black on white come out right): every dark text of the dialog would
// be a solid bar. Xft's other way, the glyphs drawn with the core protocol, is right at any depth.

namespace velmor::x11 {

// On such a screen, Xft draws every font opened from now on with the core protocol; its other
// defaults stay as the desktop sets them. Call once the display is open, before any text.
void drawTextByCoreOnFewColours();

}  // namespace velmor::x11
