#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvale/photos/file_identity.hpp"

namespace orvale::photos::detail {

// The identity of the regular file behind an open descriptor (O_PATH ones too); none for
// anything else, or when its status cannot be read. Its digest is empty when its first bytes
// cannot be read.
std::optional<FileIdentity> identityOf(int fd);

// A line of text for the edit record, and back; none for a line that is not one.
std::string encodeIdentity(const FileIdentity& identity);
std::optional<FileIdentity> decodeIdentity(std::string_view text);

}  // namespace orvale::photos::detail
