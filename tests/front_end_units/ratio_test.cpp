// print_ratio: the compression ratio of the -v report as a signed percentage with two
// decimals, cut off rather than rounded, and the two ways it divides.
#include <gtest/gtest.h>

#include "front_end/ratio.hpp"
#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

struct ratio_case {
    std::int64_t num;
    std::int64_t den;
    const char* printed;
};

TEST(PrintRatio, SignedPercentWithTwoDecimals) {
    for (const ratio_case& c : {
             ratio_case{45, 100, "45.00%"},
             ratio_case{5, 10000, "0.05%"},
             ratio_case{-1, 3, "-33.33%"},
             ratio_case{1, 3, "33.33%"},
             ratio_case{-2, 1, "-200.00%"},
             ratio_case{-4, 1, "-400.00%"},
             ratio_case{0, 1, "0.00%"},
             ratio_case{100, 100, "100.00%"},
             ratio_case{300000, 1234567, "24.39%"},
             // 214748 is the last numerator of the multiply form
             ratio_case{214748, 1000000, "21.47%"},
             ratio_case{214749, 1000000, "21.47%"},
             ratio_case{214748, 1234567, "17.39%"},
             ratio_case{214749, 1234567, "17.45%"},
             ratio_case{-214748, 1234567, "-17.39%"},
             ratio_case{-214749, 1234567, "-17.45%"},
             ratio_case{-1, 12, "-8.33%"},
             // The reports of small inputs: "abababab", seven and eight 'a', a thousand 'a',
             // and two line feeds in text mode.
             ratio_case{-1, 8, "-12.50%"},
             ratio_case{-1, 7, "-14.28%"},
             ratio_case{0, 8, "0.00%"},
             ratio_case{946, 1000, "94.60%"},
             ratio_case{-3, 3, "-100.00%"},
         }) {
        test_support::temp_dir dir;
        platform::stream s;
        ASSERT_TRUE(platform::rebind(s, (dir / "report").c_str(), "wb"));
        front_end::print_ratio(s, c.num, c.den);
        EXPECT_TRUE(platform::close_stream(s));
        EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "report")), c.printed)
            << c.num << " / " << c.den;
    }
}

} // namespace
