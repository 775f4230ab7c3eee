#include "temporary_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <random>
#include <string>
#include <sys/stat.h>
#endif

#ifdef _WIN32

// The C runtime's tmpfile() creates its file in the root directory of the
// current drive, which an ordinary user may not write, under a name made
// from the process id alone, which concurrent test processes share under
// Wine; so the file goes into the user's temporary directory under a random
// name, created exclusively and removed on close (_O_TEMPORARY).
std::FILE* open_temporary_file()
{
    constexpr int attempts = 100; // names tried before giving up
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
        return nullptr;
    }
    std::random_device random;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string name =
            "korvane-unit-" + std::to_string(random()) + "-" + std::to_string(random()) + ".tmp";
        const int descriptor =
            ::_wopen((directory / name).c_str(),
                     _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            std::FILE* file = ::_fdopen(descriptor, "w+b");
            if (file == nullptr) {
                ::_close(descriptor);
            }
            return file;
        }
    }
    return nullptr;
}

#else

std::FILE* open_temporary_file()
{
    return std::tmpfile();
}

#endif

std::FILE* open_temporary_file_holding(std::string_view bytes)
{
    std::FILE* file = open_temporary_file();
    if (file == nullptr) {
        return nullptr;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
