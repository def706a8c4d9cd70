// Shell link files come from the start menu, which anyone with rights there can
// fill: the .lnk decoder must stay within the bytes it is given, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/shell_link_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShellLinkText text;
  if (!shell_link_format::DecodeShellLink(data, size, &text)) return 0;
  // Every field ends within its buffer, and what was read encodes and decodes again.
  for (const char* field : {text.description, text.icon_path, text.target, text.working_dir, text.arguments}) {
    if (std::memchr(field, 0, LINK_TEXT_CAPACITY) == nullptr) __builtin_trap();
  }
  const std::vector<uint8_t> again = shell_link_format::EncodeShellLink(text);
  ShellLinkText back;
  if (!shell_link_format::DecodeShellLink(again.data(), again.size(), &back)) __builtin_trap();
  if (std::strcmp(back.target, text.target) != 0 || std::strcmp(back.arguments, text.arguments) != 0 ||
      std::strcmp(back.working_dir, text.working_dir) != 0 || back.icon_index != text.icon_index) {
    __builtin_trap();
  }
  return 0;
}
