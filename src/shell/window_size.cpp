/*
 * Turns a window dimension into a whole pixel count from 1 to 100000.
 */
#include "shell/window_size.hpp"

#include <algorithm>
#include <cmath>

namespace moxvale::shell {

int window_size_pixels(double value)
{
    if (!std::isfinite(value) || value < 1)
        return 1;
    return static_cast<int>(std::lround(std::min(value, 100000.0)));
}

}
