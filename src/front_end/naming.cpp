/*
 * Derives compressed and restored names from the text of a name alone, without looking at any
 * file. The extension is sought in the last path component only, so a dot in a directory name is
 * not taken for one.
 */
#include "front_end/naming.hpp"

#include <algorithm>

namespace front_end {
namespace {

// The position of the last '.' of the name's last path component, or npos.
std::size_t extension_dot(const std::string& name) {
    const char* component = last_component(name.c_str());
    const char* dot = find_last_char(component, '.');
    return dot == nullptr ? std::string::npos : static_cast<std::size_t>(dot - name.c_str());
}

bool is_one_of(char c, const char* choices) {
    for (; *choices != '\0'; ++choices)
        if (c == *choices) return true;
    return false;
}

} // namespace

const char* find_last_char(const char* text, char value) {
    const char* found = nullptr;
    for (; *text != '\0'; ++text)
        if (*text == value) found = text;
    return found;
}

const char* last_component(const char* name) {
    const char* backslash = find_last_char(name, '\\');
    const char* slash = find_last_char(name, '/');
    // The later separator wins, and the two are compared only when both exist: a\b/c.txt gives
    // c.txt.
    const char* separator =
        backslash == nullptr || (slash != nullptr && slash > backslash) ? slash : backslash;
    return separator == nullptr ? name : separator + 1;
}

bool has_compressed_suffix(const std::string& name) {
    const std::size_t length = name.size();
    return length >= 2 && is_one_of(name[length - 2], ".Xx") && is_one_of(name[length - 1], "Zz");
}

std::string expected_compressed_name(const std::string& name) {
    const std::size_t dot = extension_dot(name);
    if (dot == std::string::npos) return name + ".Z";
    if (dot + 1 == name.size()) return name + "Z";
    // For "a.txt" the dot is at 1, so three characters stay and the result is "a.tXZ".
    return name.substr(0, dot + 2) + "XZ";
}

// The name needs at least two characters, which has_compressed_suffix has checked when it returns
// true.
std::string make_restored_name(const std::string& compressed) {
    return compressed.substr(0, compressed.size() - 2);
}

std::string make_compressed_name(const std::string& name) {
    const std::size_t dot = extension_dot(name);
    if (dot == std::string::npos) return name + ".Z";
    return name.substr(0, std::min(dot + 2, name.size())) + "XZ";
}

bool extension_is_cut(const std::string& name) {
    const std::size_t dot = extension_dot(name);
    // The difference counts the dot too: "a.c" gives 2 and loses nothing, "a.txt" gives 4.
    return dot != std::string::npos && name.size() - dot > 2;
}

} // namespace front_end
