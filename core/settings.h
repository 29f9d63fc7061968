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

    int readIntSetting(const std::string& section, const std::string& key, int defaultValue) const;
    std::string readStringSetting(const std::string& section, const std::string& key) const;
    void writeSetting(const std::string& section, const std::string& key, const std::string& value) const;
    // Several values in one rewrite of the file, in their order.
    void writeSettings(const std::vector<IniEntry>& entries) const { m_store.write(entries); }

    int read(const IntSetting& s) const { return readIntSetting(s.section, s.key, s.defaultValue); }
    bool isOn(const IntSetting& s) const { return read(s) == SettingOn; }
    std::string read(const TextSetting& s) const { return readStringSetting(s.section, s.key); }
    void write(const IntSetting& s, int value) const { writeSetting(s.section, s.key, std::to_string(value)); }
    void write(const TextSetting& s, const std::string& value) const { writeSetting(s.section, s.key, value); }

private:
    IniStore m_store;
};

// ProgramDir + "zifran.ini".
std::string SettingsFilePath(const std::string& programDir);

// Sets the settings file in ProgramDir, seeds a new one and records the version.
Settings InitIniFile(const std::string& programDir);

} // namespace zifran
