#pragma once
#include <string>

// AES-256-CBC with PKCS#7 padding (AesCbcCipher), as one line of Base64. The key is the
// SHA-256 of keyPhrase and the IV the MD5 of ivPhrase (each up to its first NUL).
// Failures are silent: `out` keeps its previous value, which the settings file relies on to
// fall back to a plain text.

// Enciphers `plain` up to its first NUL.
void AesEncryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& plain, std::string& out);
// `out` may be the same object as `cipherText` (deciphering in place): the input is read
// completely before `out` is written. The result is cut at its first NUL.
void AesDecryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& cipherText, std::string& out);
