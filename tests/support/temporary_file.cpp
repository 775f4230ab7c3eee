#include "temporary_file.h"

#ifdef _WIN32
#include "scratch_directory.h"

#include <atomic>
#include <exception>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#endif

#ifdef _WIN32

namespace {

// The scratch directory of the test process's temporary files, made when
// the first is opened; nullptr when none could be made.
const ScratchDirectory* temporary_files_directory()
{
    static const std::unique_ptr<const ScratchDirectory> directory =
        []() -> std::unique_ptr<const ScratchDirectory> {
        try {
            return std::make_unique<const ScratchDirectory>();
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return directory.get();
}

} // namespace

// The C runtime's tmpfile() creates its file in the root directory of the
// current drive, which an ordinary user may not write, under a name made
// from the process id alone, which concurrent test processes share under
// Wine; so the file goes into a scratch directory of the process's own,
// created exclusively and removed on close (_O_TEMPORARY).
std::FILE* open_temporary_file()
{
    static std::atomic<unsigned> opened{0};
    const ScratchDirectory* directory = temporary_files_directory();
    if (directory == nullptr) {
        return nullptr;
    }
    const std::string name = "file-" + std::to_string(++opened) + ".tmp";
    const int descriptor =
        ::_wopen((directory->path() / name).c_str(),
                 _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = ::_fdopen(descriptor, "w+b");
    if (file == nullptr) {
        ::_close(descriptor);
    }
    return file;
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
