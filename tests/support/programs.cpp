/*
 * Thin helpers that fill in run_options for a build and pass the call to run, plus functions that
 * list or create files for the tests. The listings return sets, so results compare equal whatever
 * order the file system yields.
 */
#include "support/programs.hpp"

namespace test_support {

namespace fs = std::filesystem;

void PrintTo(const build& b, std::ostream* os) {
    *os << b.name;
}

run_result run_in(const build& b, const fs::path& dir, const std::vector<std::string>& args) {
    run_options options;
    options.cwd = dir;
    return run(b.program(), args, options);
}

run_result filter(const std::vector<std::string>& args, const bytes& input, const build& b) {
    run_options options;
    options.input = input;
    return run(b.program(), args, options);
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

void put(const fs::path& dir, const std::string& name, const bytes& data) {
    // Existing folders are no error here, so several files can be put into the same one.
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, data);
}

} // namespace test_support
