/*
 * Tests two window helpers: window_size_pixels, which turns a requested size into a whole pixel
 * count, and is_complete_icon, which checks that an Icon's buffer matches its dimensions. Both are
 * table-driven, with SCOPED_TRACE naming the failing row.
 */
#include "shell/context.hpp"
#include "shell/window_size.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

namespace moxvale::shell {
namespace {

    TEST(WindowSize, IsAWholePixelCountThatGtkCanHold)
    {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        struct Case {
            double size;
            int pixels;
        };
        // Sizes round to the nearest pixel with halves going up (600.5 gives 601) and stay within
        // 1 to 100000; 1e300 clamps to 100000, but infinities and NaN give 1.
        const Case cases[] {
            { 800, 800 },
            { 600.4, 600 },
            { 600.5, 601 },
            { 1, 1 },
            { 0.99, 1 },
            { 0, 1 },
            { -5, 1 },
            { 100000, 100000 },
            { 100000.4, 100000 },
            { 1e300, 100000 },
            { infinity, 1 },
            { -infinity, 1 },
            { std::numeric_limits<double>::quiet_NaN(), 1 },
            { std::numeric_limits<double>::denorm_min(), 1 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.size));
            EXPECT_EQ(window_size_pixels(c.size), c.pixels);
        }
    }

    TEST(WindowIcon, IsCompleteOnlyWithExactlyFourBytesForEveryPixel)
    {
        struct Case {
            int width;
            int height;
            std::size_t bytes;
            bool complete;
        };
        // An icon is complete only when both sides are positive and the byte count equals width ×
        // height × 4, e.g. 2×3 needs 24; a huge width such as INT_MAX must be refused.
        const Case cases[] {
            { 16, 16, 1024, true },
            { 2, 3, 24, true },
            { 16, 16, 1023, false },
            { 16, 16, 1025, false },
            { 16, 16, 0, false },
            { 0, 0, 0, false },
            { 0, 16, 0, false },
            { -16, -16, 1024, false },
            { -1, 4, 0, false },
            { std::numeric_limits<int>::max(), 2, 8, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.bytes));
            // Every byte is 0xff because only the buffer's length matters to these cases.
            Icon icon { std::vector<std::uint8_t>(c.bytes, 0xff), c.width, c.height };
            EXPECT_EQ(is_complete_icon(icon), c.complete);
        }
    }

}
}
