#pragma once

#include <optional>
#include <string>

// Output files: gpg1 writes into a work file beside the target, and only a
// complete result is renamed to the target, so a failure leaves no partial file.
namespace zifran::standin {

class WorkFile {
public:
    // nullopt with the system's error text when the directory takes no file.
    static std::optional<WorkFile> create(const std::string& targetPath, std::string& error);

    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&&) = delete;
    WorkFile(const WorkFile&) = delete;
    ~WorkFile();

    const std::string& path() const { return m_path; }
    // Gives the file the usual permissions and renames it to the target.
    // Returns an error text, empty on success.
    std::string commit(const std::string& targetPath);
    void discard();

private:
    explicit WorkFile(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

// Overwrites the file with zeros, flushes it to disk and deletes it. Returns
// an error text, empty on success.
std::string WipeFile(const std::string& path);

// The directory part of a path ("." for a bare name).
std::string DirectoryOrDot(const std::string& path);

// An absolute form of the path, from the current directory.
std::string Absolute(const std::string& path);

} // namespace zifran::standin
