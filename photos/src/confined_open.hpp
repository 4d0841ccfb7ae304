#pragma once

#include <filesystem>
#include <string_view>

namespace orvale::photos::detail {

// Whether path is a relative path of plain names: not empty, not absolute, no ".", ".." or empty
// components, no NUL.
bool isPlainRelativePath(std::string_view path);

// Opens the file a local identifier names under root, refusing every way out of root (symbolic
// links that lead out included) and identifiers that are no canonical spelling of a path.
// Returns the descriptor or -1 with errno set.
int openBeneath(const std::filesystem::path& root, std::string_view identifier, int flags);

// Opens a path of plain names below the open folder `folder` through no symbolic link at all, as
// a scan found it: a component replaced by a link since then fails with ELOOP (or ENOTDIR).
// Returns the descriptor or -1 with errno set.
int openWithoutLinks(int folder, std::string_view path, int flags);

// For descriptors opened with O_NONBLOCK, so that a FIFO or device put where a photograph was is
// never waited on: the descriptor when it is a regular file; otherwise it is closed and -1
// returned with errno set (EISDIR, or EINVAL for anything else that is not a regular file).
int keepIfRegularFile(int fd);

}  // namespace orvale::photos::detail
