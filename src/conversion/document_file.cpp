#include "conversion/document_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"

#include <cerrno>

DocumentFile::DocumentFile(const std::string& output_name) : target_(follow_links(output_name))
{
    const FileKind kind = file_kind(target_);
    replaces_ = kind == FileKind::missing || kind == FileKind::regular;
    previous_ = kind == FileKind::regular;
}

DocumentFile::~DocumentFile()
{
    static_cast<void>(discard());
}

BinaryFile DocumentFile::open(int& error)
{
    if (!replaces_) {
        errno = 0;
        BinaryFile direct = open_binary(target_.c_str(), "w");
        if (!direct.is_open()) {
            error = errno != 0 ? errno : EIO;
        }
        return direct;
    }
    if (previous_) {
        error = write_access_error(target_);
        if (error != 0) {
            return {};
        }
    }
    BinaryFile file = create_beside(target_, temporary_, error);
    if (!file.is_open()) {
        temporary_.clear();
        return file;
    }
    if (previous_) {
        error = keep_permissions(file.get(), target_);
        if (error != 0) {
            file.close();
            static_cast<void>(discard());
            return {};
        }
    }
    return file;
}

int DocumentFile::commit()
{
    if (temporary_.empty()) {
        return 0;
    }
    const int error = replace_file(temporary_, target_);
    if (error != 0) {
        static_cast<void>(discard());
        return error;
    }
    temporary_.clear();
    return 0;
}

bool DocumentFile::discard()
{
    if (temporary_.empty()) {
        return true;
    }
    if (!remove_file(temporary_)) {
        return false;
    }
    temporary_.clear();
    return true;
}
