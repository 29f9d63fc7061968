#pragma once

#include "core/ini_store.h"
#include "core/setting_keys.h"

#include <string>

namespace zifran {

// The accessors through which every window reaches zifran.ini. Nothing is
// cached: each read asks the file, each write goes to it at once.
class Settings {
public:
    explicit Settings(std::string iniFile) : m_store(std::move(iniFile)) {}

    const std::string& iniFile() const { return m_store.path(); }

    int ReadIntSetting(const std::string& section, const std::string& key, int defaultValue) const;
    std::string ReadStringSetting(const std::string& section, const std::string& key) const;
    void WriteSetting(const std::string& section, const std::string& key, const std::string& value) const;
    // Several values in one rewrite of the file, in their order.
    void WriteSettings(const std::vector<IniEntry>& entries) const { m_store.write(entries); }

    int read(const IntSetting& s) const { return ReadIntSetting(s.section, s.key, s.defaultValue); }
    bool isOn(const IntSetting& s) const { return read(s) == SettingOn; }
    std::string read(const TextSetting& s) const { return ReadStringSetting(s.section, s.key); }
    void write(const IntSetting& s, int value) const { WriteSetting(s.section, s.key, std::to_string(value)); }
    void write(const TextSetting& s, const std::string& value) const { WriteSetting(s.section, s.key, value); }

private:
    IniStore m_store;
};

// ProgramDir + "zifran.ini".
std::string SettingsFilePath(const std::string& programDir);

// Sets the settings file in ProgramDir, seeds a new one and records the version.
Settings InitIniFile(const std::string& programDir);

} // namespace zifran
