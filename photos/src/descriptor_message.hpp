#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>

#include "orvale/base/unique_fd.hpp"

// Fixed-size messages with open descriptors beside them, over a Unix socket: how the program and
// its decoder processes hand each other files.
namespace orvale::photos::detail {

// Sends `size` bytes with the descriptors that are not negative; false unless all was sent.
bool sendWithDescriptors(int socket, const void* data, std::size_t size, std::span<const int> fds);

// Receives up to `size` bytes and up to fds.size() descriptors (close-on-exec), in the order they
// were sent; the bytes received, 0 once the socket closed, negative on an error.
ssize_t receiveWithDescriptors(int socket, void* data, std::size_t size, std::span<base::UniqueFd> fds);

}  // namespace orvale::photos::detail
