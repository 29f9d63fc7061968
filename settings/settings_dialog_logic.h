#pragma once

#include "core/settings.h"
#include "platform/desktop.h"
#include "tooltip/tooltip.h"

#include <functional>
#include <string>
#include <vector>

// What the settings dialog reads, asks and writes, without its window.
namespace zifran {

// The values the dialog's controls hold.
struct SettingsChoices {
    int encrypt = 0;                  // enoption: 0 RSA, 1 IDEA, 2 clear-signed text
    bool wipeFiles = false;           // encheck(0)
    bool armorAscii = false;          // encheck(1)
    bool sign = false;                // encheck(2)
    bool recoverFileNames = false;    // decheck(0)
    bool forEyesOnly = false;         // decheck(1)
    bool showPass = false;            // gcheck(0), config.txt
    bool verbose = false;             // gcheck(1), config.txt
    bool recipientsList = false;      // gcheck(2)
    bool german = false;              // gcheck(3), config.txt
    bool tips = false;                // TipCheck
    bool noticeBeforeReading = false; // pgpcheck
    int orientation = 0;              // richtOption: 0 horizontal, 1 vertical
    int corner = 0;                   // eckeoption: 0 top left, 1 top right, 2 bottom right, 3 bottom left
    bool operator==(const SettingsChoices&) const = default;
};

// Directories chosen while the dialog is open; a single blank means untouched.
inline const std::string UntouchedDirectory = " ";
struct PendingDirectories {
    std::string encrypt = UntouchedDirectory;
    std::string decrypt = UntouchedDirectory;
};

// The stored settings and the three config.txt entries, as the dialog opens
// with them. Flags tick their box only at -1; an option index the dialog has
// no option for selects the first option.
SettingsChoices LoadSettingsChoices(const Settings& settings, const std::string& pgpDir);

// The zifran.ini values of one save, in the order they are saved.
class SettingWrites {
public:
    void write(const TextSetting& s, const std::string& value) { m_values.push_back({s.section, s.key, value}); }
    void write(const IntSetting& s, int value) { write({s.section, s.key}, std::to_string(value)); }
    void writeFlag(const IntSetting& s, bool on) { write(s, on ? SettingOn : 0); }
    const std::vector<IniEntry>& values() const { return m_values; }

private:
    std::vector<IniEntry> m_values;
};

// Where a save goes, one call per step.
class SettingsSaveTarget {
public:
    virtual ~SettingsSaveTarget() = default;
    virtual void setPointer(Pointer pointer) = 0;
    // All zifran.ini values of one save together.
    virtual void writeSettings(const std::vector<IniEntry>& values) = 0;
    // Empty on success, else the reason why config.txt stayed as it was.
    virtual std::string pgpConfigSet(const std::string& key, const std::string& value) = 0;
    // Starts tooltips with their default times, or stops them.
    virtual void switchTooltips(bool on) = 0;
    virtual void writeBatchFiles() = 0;
    virtual void arrangeBar() = 0;
    virtual void messageBox(const std::string& text, box::Style style, const std::string& title) = 0;
};

// The real places: zifran.ini, config.txt in the PGP directory, the batch
// files in the program directory, the tooltip engine and the bar.
class StoredSettingsTarget : public SettingsSaveTarget {
public:
    StoredSettingsTarget(const Settings& settings, std::string pgpDir, std::string programDir, Desktop& desktop,
                         TooltipSwitch& tooltips, std::function<void()> arrangeBar);

    void setPointer(Pointer pointer) override;
    void writeSettings(const std::vector<IniEntry>& values) override;
    std::string pgpConfigSet(const std::string& key, const std::string& value) override;
    void switchTooltips(bool on) override;
    void writeBatchFiles() override;
    void arrangeBar() override;
    void messageBox(const std::string& text, box::Style style, const std::string& title) override;

private:
    Settings m_settings;
    std::string m_pgpDir;
    std::string m_programDir;
    Desktop& m_desktop;
    TooltipSwitch& m_tooltips;
    std::function<void()> m_arrangeBar;
};

// Switches the tooltips at once, then adds Tips to the save's values.
void ApplyTooltipSetting(bool tips, SettingsSaveTarget& target, SettingWrites& values);

// Saves every setting in a fixed order: config.txt and the batch files at
// their steps, the zifran.ini values in their order in one write at the end,
// before the bar, which reads them, is arranged anew (when relayout is set).
// When config.txt cannot be changed, one message names the entries that were
// not taken over (pgpDir names the file in it).
void SaveSettings(const SettingsChoices& choices, const PendingDirectories& directories, bool relayout,
                  const std::string& pgpDir, SettingsSaveTarget& target);

enum class DirectoryKind { Encrypt, Decrypt };

// Asks for one default directory, starting from the stored one, and updates
// the pending value. True when the pending value was accepted or deleted, so
// that there is something to save.
bool AskDefaultDirectory(DirectoryKind which, const Settings& settings, Desktop& desktop, std::string& pending);

} // namespace zifran
