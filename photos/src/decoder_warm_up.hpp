#pragma once

// What a decoder process sets up on its first decode, done before its first order: the
// decoder program readies in its own process, before it forks any decoder, all of it that starts
// no thread, which every decoder then finds done in the pages it shares with it; each decoder
// does the rest before it says that it is ready.
namespace orvale::photos::detail {

// In the decoder program's process, which must stay single-threaded since it forks: every
// libvips operation's class, the loaders' format checks, libjpeg's state and each step of a
// thumbnail, whose pixels are computed on this thread. Starts no thread.
void readyBeforeForking();

// In a decoder: a thumbnail of a small JPEG, so that the first order finds what its sink sets up
// (libvips' worker thread and the allocator's arena for it) ready, as a decoder used before has it.
void warmUpDecoder();

}  // namespace orvale::photos::detail
