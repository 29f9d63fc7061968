/*
 * Reads and writes single entries of zifran.ini through IniStore, and makes a settings file ready
 * for use, new or not.
 */
#include "core/settings.h"

#include "core/product.h"
#include "core/program_files.h"
#include "platform/file_system.h"

namespace zifran {

int Settings::readIntSetting(const std::string& section, const std::string& key, int defaultValue) const
{
    // An entry that is present is converted whatever it holds; the default stands in only for a
    // missing one.
    auto value = m_store.read(section, key);
    return value ? leadingInt16(*value) : defaultValue;
}

std::string Settings::readStringSetting(const std::string& section, const std::string& key) const
{
    // To the caller a missing entry and an empty one look the same.
    return m_store.read(section, key).value_or(std::string());
}

void Settings::writeSetting(const std::string& section, const std::string& key, const std::string& value) const
{
    m_store.write(section, key, value);
}

std::string SettingsFilePath(const std::string& programDir)
{
    return file::InProgramDir(programDir, file::Settings);
}

Settings InitIniFile(const std::string& programDir)
{
    Settings settings(SettingsFilePath(programDir));
    // Tested before the version is written below.
    if (!fs::exists(settings.iniFile())) {
        settings.write(setting::Tips, SettingOn);
        settings.write(setting::LeseMeldung, SettingOn);
    }
    settings.write(setting::Version, ProductVersion);
    return settings;
}

} // namespace zifran
