// A fresh directory of the test's own, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

struct TemporaryDirectory {
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    std::filesystem::path path;
};

// Writes `bytes` to the file `path`, replacing what it held.
void write_file(const std::filesystem::path& path, const std::string& bytes);
