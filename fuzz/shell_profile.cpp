// The installer's profile editing on arbitrary profile bytes (any encoding, any line ends): the
// old content is kept byte for byte, the PATH block appears exactly once, and the edited profile
// counts as already set up, so a second run leaves it alone.
#include "fuzz_support.hpp"
#include "orvale/shellcore/command_line_tool_installer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Installer = orvale::shellcore::CommandLineToolInstaller;
  const std::string_view profile(reinterpret_cast<const char*>(data), size);
  if (Installer::mentionsBinDirectory(profile)) return 0;  // left alone

  const std::string edited = Installer::withPathBlock(profile);
  ORVALE_FUZZ_CHECK(edited.starts_with(profile));
  ORVALE_FUZZ_CHECK(edited.ends_with(Installer::pathBlock));
  // Between the old text and the block at most the line break the old text lacked.
  const std::size_t added = edited.size() - profile.size() - Installer::pathBlock.size();
  ORVALE_FUZZ_CHECK(added == (!profile.empty() && !profile.ends_with('\n') ? 1 : 0));
  ORVALE_FUZZ_CHECK(edited.find(Installer::pathBlock) == edited.size() - Installer::pathBlock.size());
  ORVALE_FUZZ_CHECK(Installer::mentionsBinDirectory(edited));
  return 0;
}
