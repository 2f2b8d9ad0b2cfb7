#pragma once

namespace moxvale::shell {

// A window width or height in logical pixels, as GTK takes it: rounded to a whole pixel, at least 1
// and at most 100000. Sizes beyond any screen are clamped, so that a damaged saved size or a
// configured one cannot overflow GTK's int geometry; a size that is no number becomes 1.
int window_size_pixels(double value);

}
