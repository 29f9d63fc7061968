#pragma once

// The context numbers of the help file's topics, one name each.
namespace zifran::topic {

constexpr int Index = 0;
constexpr int Encrypt = 20;
constexpr int EncryptOptions = 21;
constexpr int Decrypt = 30;
constexpr int DecryptOptions = 31;
constexpr int PgpOptions = 32;
constexpr int ZifranOptions = 33;
constexpr int PgpCommand = 40;
constexpr int KeyManagement = 50;
constexpr int KeyList = 51;
constexpr int Settings = 60;
constexpr int TextEditor = 70;
constexpr int WordProcessor = 80;
constexpr int OnlineHelp = 90;
constexpr int Info = 91;
constexpr int Quit = 92;
constexpr int InfoWindow = 99;

} // namespace zifran::topic
