// ICMP echo through ICMP.DLL, loaded for the one call and unloaded after it: the
// executable does not import the library, so systems without it still start.
#include <winsock2.h>
#include <windows.h>
#include <ipexport.h>

#include "platform/icmp.h"

namespace {

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);

// One reply header plus the echoed data: 92 bytes in the 32-bit product; the
// 64-bit twin's reply header is larger, and so is its buffer.
constexpr DWORD REPLY_BUFFER_SIZE = sizeof(ICMP_ECHO_REPLY) + 64;
#if !defined(_WIN64)
static_assert(REPLY_BUFFER_SIZE == 92, "the 32-bit reply buffer is 92 bytes");
#endif

template <typename Function>
Function LookUp(HMODULE library, const char* name) {
  // GetProcAddress returns a generic function pointer; the named export has this type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

bool SendEcho(uint32_t address, const uint8_t* data, int32_t size, uint32_t timeout_ms) {
  if (size < 0 || size > 0xFFFF || REPLY_BUFFER_SIZE < sizeof(ICMP_ECHO_REPLY) + static_cast<DWORD>(size)) {
    return false;
  }
  HMODULE library = LoadLibraryA("ICMP.DLL");
  if (library == nullptr) return false;
  const auto create_file = LookUp<IcmpCreateFileFn>(library, "IcmpCreateFile");
  const auto send_echo = LookUp<IcmpSendEchoFn>(library, "IcmpSendEcho");
  const auto close_handle = LookUp<IcmpCloseHandleFn>(library, "IcmpCloseHandle");
  if (create_file == nullptr || send_echo == nullptr || close_handle == nullptr) {
    FreeLibrary(library);
    return false;
  }
  HANDLE icmp = create_file();
  if (icmp == INVALID_HANDLE_VALUE) {
    FreeLibrary(library);
    return false;
  }
  void* reply = GlobalAlloc(GPTR, REPLY_BUFFER_SIZE);
  if (reply == nullptr) {
    close_handle(icmp);
    FreeLibrary(library);
    return false;
  }
  const DWORD replies = send_echo(icmp, static_cast<IPAddr>(address), const_cast<uint8_t*>(data),
                                  static_cast<WORD>(size), nullptr, reply, REPLY_BUFFER_SIZE, timeout_ms);
  const bool answered = replies >= 1 && static_cast<const ICMP_ECHO_REPLY*>(reply)->Status == 0;
  GlobalFree(reply);
  close_handle(icmp);
  FreeLibrary(library);
  return answered;
}
