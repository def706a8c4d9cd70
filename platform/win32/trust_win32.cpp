// Authenticode check of a downloaded file: WinVerifyTrust decides whether the
// signature is valid, then the signer certificate named in the signature gives the
// publisher's name, which must equal the approved one exactly.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

#include "platform/trust.h"

namespace {

// Sizes are counted in characters. A path too long for the wide buffer makes the conversion return
// 0, so the check fails.
constexpr int PATH_CAPACITY = 1024;
constexpr int NAME_CAPACITY = 512;

// True only when WinVerifyTrust accepts the embedded Authenticode signature, with no user
// interface shown.
bool SignatureIsValid(const wchar_t* path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // The verify call keeps state data in data.hWVTStateData. The second call, with the close
  // action, releases that data; only the first call's status decides the result.
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return status == ERROR_SUCCESS;
}

// The simple display name of the certificate that signed the file, into name[cap].
bool SignerName(const wchar_t* path, char* name, DWORD cap) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  DWORD encoding = 0;
  DWORD content = 0;
  DWORD format = 0;
  // Accepts only an embedded PKCS#7 signature in binary form. It yields the signed message and a
  // store of its certificates, both closed before returning.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message, nullptr)) {
    return false;
  }
  bool found = false;
  DWORD size = 0;
  // The first call, with a null buffer, asks for the size of signer 0's information; the second
  // call fills the allocated block.
  if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    auto* signer = static_cast<CMSG_SIGNER_INFO*>(LocalAlloc(LPTR, size));
    if (signer != nullptr && CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, signer, &size)) {
      // The issuer and serial number from the signer information pick the matching certificate out
      // of the store.
      CERT_INFO wanted{};
      wanted.Issuer = signer->Issuer;
      wanted.SerialNumber = signer->SerialNumber;
      PCCERT_CONTEXT certificate = CertFindCertificateInStore(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (certificate != nullptr) {
        // The returned count includes the terminator, so a result of 1 means an empty name. That
        // case counts as not found.
        found = CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, cap) > 1;
        CertFreeCertificateContext(certificate);
      }
    }
    if (signer != nullptr) LocalFree(signer);
  }
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return found;
}

}  // namespace

// False for a null path, a null or empty publisher, a failed conversion, an invalid signature or
// an unreadable signer name. True only when the signer's display name equals publisher byte for
// byte, case included.
bool IsSignedByPublisher(const char* path, const char* publisher) {
  if (path == nullptr || publisher == nullptr || publisher[0] == '\0') return false;
  wchar_t wide[PATH_CAPACITY];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_CAPACITY) == 0) return false;
  if (!SignatureIsValid(wide)) return false;
  char name[NAME_CAPACITY];
  if (!SignerName(wide, name, NAME_CAPACITY)) return false;
  return std::strcmp(name, publisher) == 0;
}
