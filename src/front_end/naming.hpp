// The names of compressed and restored files, in the 8.3 scheme: a ".Z" suffix, or the
// extension cut to its first character followed by "XZ".
#pragma once

#include <string>

namespace front_end {

// The last byte of the text equal to value, or nullptr.
const char* find_last_char(const char* text, char value);
// Where the last path component of a name begins: after its last '\' or '/'.
const char* last_component(const char* name);

// Ends in .Z, XZ or xZ, in either case of the Z.
bool has_compressed_suffix(const std::string& name);
// The compressed name that a restore of the plain name reads.
std::string expected_compressed_name(const std::string& name);
// The compressed name less its last two characters.
std::string make_restored_name(const std::string& compressed);
std::string make_compressed_name(const std::string& name);
// True when compressing the name cuts characters from its extension.
bool extension_is_cut(const std::string& name);

} // namespace front_end
