#include "front_end/ratio.hpp"

namespace front_end {

void print_ratio(platform::stream& s, std::int64_t num, std::int64_t den) {
    // The largest numerator whose product with 10000 fits 32 bits; a larger one is divided by
    // the denominator's ten-thousandth instead.
    constexpr std::int64_t LARGEST_MULTIPLIABLE = 214748;
    std::int64_t q;
    if ((num > LARGEST_MULTIPLIABLE || num < -LARGEST_MULTIPLIABLE) && den / 10000 != 0)
        q = num / (den / 10000);
    else
        q = num * 10000 / den;
    if (q < 0) {
        platform::print(s, "-");
        q = -q;
    }
    platform::print(s, "%lld.%02lld%%", static_cast<long long>(q / 100),
                    static_cast<long long>(q % 100));
}

void print_compression_report(std::int64_t counted_in, std::int64_t counted_out) {
    platform::print(platform::standard_error, "Compression: ");
    print_ratio(platform::standard_error, counted_in - counted_out, counted_in);
}

} // namespace front_end
