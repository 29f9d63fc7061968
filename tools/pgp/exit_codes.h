#pragma once

// Exit codes of the old program, which scripts may test.
namespace zifran::standin::exitcode {

inline constexpr int kSuccess = 0;
inline constexpr int kInvalidFile = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kFileError = 3;
inline constexpr int kBadArguments = 5;
inline constexpr int kInterrupted = 6;
inline constexpr int kKeyGenerate = 10;
inline constexpr int kNoSuchKey = 11;
inline constexpr int kKeyAdd = 12;
inline constexpr int kKeyExtract = 13;
inline constexpr int kKeyEdit = 14;
inline constexpr int kKeyView = 15;
inline constexpr int kKeyRemove = 16;
inline constexpr int kKeyCheck = 17;
inline constexpr int kKeySign = 18;
inline constexpr int kKeyRemoveSignature = 19;
inline constexpr int kSignature = 20;
inline constexpr int kPublicKeyEncryption = 21;
inline constexpr int kEncryption = 22;
inline constexpr int kSignatureCheck = 30;
inline constexpr int kPublicKeyDecryption = 31;
inline constexpr int kDecryption = 32;
// -kv with a user ID: one key matched gives 0, several this, none kViewNoMatch.
inline constexpr int kViewSeveral = 1;
inline constexpr int kViewNoMatch = 67;

} // namespace zifran::standin::exitcode
