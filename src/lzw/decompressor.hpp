// Restoring one stream from standard input to standard output.
#pragma once

namespace lzw {

void decompress_stream();

} // namespace lzw
