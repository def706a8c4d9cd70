// Opaque handles of operating-system objects, so that logic can hold them without
// including any system header. On Win32 they carry HWND, HMODULE and HANDLE values.
#pragma once

using WindowHandle = void*;
using ModuleHandle = void*;
using ThreadHandle = void*;
