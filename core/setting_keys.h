#pragma once

// Every entry of zifran.ini, named once: a typo is a compile error, not a
// silent read of the default.
namespace zifran {

struct IntSetting {
    const char* section;
    const char* key;
    int defaultValue;
};

// Read with a default of the empty string.
struct TextSetting {
    const char* section;
    const char* key;
};

// Flags are stored as -1 (on) and 0 (off).
constexpr int SettingOn = -1;

namespace setting {

inline constexpr IntSetting Encrypt{"Einstellungen", "Encrypt", 0};
inline constexpr IntSetting Signatur{"Einstellungen", "Signatur", 0};
inline constexpr IntSetting ArmorAscii{"Einstellungen", "Armor ASCII", 0};
inline constexpr IntSetting WipeFiles{"Einstellungen", "Wipe Files", 0};
inline constexpr IntSetting RecoverFileNames{"Einstellungen", "Recover File Names", 0};
inline constexpr IntSetting ForEyesOnly{"Einstellungen", "For Eyes only", 0};
inline constexpr IntSetting RecipientsList{"Einstellungen", "Empfängerliste", 0};

inline constexpr IntSetting Tips{"Zifran", "Tips", 0};
inline constexpr IntSetting LeseMeldung{"Zifran", "LeseMeldung", 0};
inline constexpr IntSetting Ausrichtung{"Zifran", "Ausrichtung", 0};
inline constexpr IntSetting Ecke{"Zifran", "Ecke", 0};
// The key list's order: 0 the ring's, 1 user ID, 2 key ID, 3 newest first.
inline constexpr IntSetting Sortierung{"Zifran", "Sortierung", 0};
inline constexpr TextSetting EncryptDir{"Zifran", "EncryptDir"};
inline constexpr TextSetting DecryptDir{"Zifran", "DecryptDir"};
inline constexpr TextSetting WordProcessor{"Zifran", "Textverarbeitung"};
inline constexpr TextSetting Version{"Zifran", "Version"};

inline constexpr TextSetting PgpDirectory{"PGP", "Verzeichnis"};

} // namespace setting
} // namespace zifran
