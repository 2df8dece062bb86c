// Which settings an encoder and a decoder accept.
#pragma once

#include "lzwcompress.hpp"

namespace lzwcompress::detail {

bool encoder_settings_valid(const encoder_settings& s) noexcept;
bool decoder_settings_valid(const decoder_settings& s) noexcept;

} // namespace lzwcompress::detail
