#include "settings/settings_dialog_logic.h"

#include "pgp/batch_files.h"
#include "pgp/pgp_config.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zifran {

namespace {

constexpr const char* kTitle = "Grundeinstellungen";

std::string flag(bool on)
{
    return on ? "-1" : "0";
}

int optionOrFirst(int index, int count)
{
    return index >= 0 && index < count ? index : 0;
}

struct DirectoryTexts {
    const char* key;
    const char* prompt;
    const char* title;
};

DirectoryTexts textsFor(DirectoryKind which)
{
    if (which == DirectoryKind::Encrypt)
        return {"EncryptDir", "Bitte geben Sie das Standardverzeichnis für zu verschlüsselnde Dateien an:",
                "Verschlüsseln Verzeichnis"};
    return {"DecryptDir", "Bitte geben Sie das Standardverzeichnis für zu entschlüsselnde Dateien an:",
            "Entschlüsseln Verzeichnis"};
}

// "~" and "~/..." as a shell would read them; "~name" stays as typed.
std::string withHome(const std::string& typed, std::string home)
{
    if (home.empty() || !(typed == "~" || typed.starts_with("~/")))
        return typed;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return typed == "~" ? home : (home == "/" ? "" : home) + typed.substr(1);
}

} // namespace

SettingsChoices LoadSettingsChoices(const Settings& settings, const std::string& pgpDir)
{
    auto on = [&](const char* section, const char* key) { return settings.ReadIntSetting(section, key, 0) == -1; };
    SettingsChoices c;
    c.encrypt = optionOrFirst(settings.ReadIntSetting("Einstellungen", "Encrypt", 0), 3);
    c.signatur = on("Einstellungen", "Signatur");
    c.wipeFiles = on("Einstellungen", "Wipe Files");
    c.armorAscii = on("Einstellungen", "Armor ASCII");
    c.recoverFileNames = on("Einstellungen", "Recover File Names");
    c.forEyesOnly = on("Einstellungen", "For Eyes only");
    c.showPass = PgpConfigHas(pgpDir, "SHOWPASS", "ON");
    c.verbose = PgpConfigHas(pgpDir, "VERBOSE", "2");
    c.german = PgpConfigHas(pgpDir, "LANGUAGE", "DE");
    c.recipientsList = on("Einstellungen", "Empfängerliste");
    c.tips = on("Zifran", "Tips");
    c.leseMeldung = on("Zifran", "LeseMeldung");
    c.ausrichtung = optionOrFirst(settings.ReadIntSetting("Zifran", "Ausrichtung", 0), 2);
    c.ecke = optionOrFirst(settings.ReadIntSetting("Zifran", "Ecke", 0), 4);
    return c;
}

StoredSettingsTarget::StoredSettingsTarget(const Settings& settings, std::string pgpDir, std::string programDir,
                                           Desktop& desktop, TooltipSwitch& tooltips,
                                           std::function<void()> arrangeBar)
    : m_settings(settings), m_pgpDir(std::move(pgpDir)), m_programDir(std::move(programDir)), m_desktop(desktop),
      m_tooltips(tooltips), m_arrangeBar(std::move(arrangeBar))
{
}

void StoredSettingsTarget::setPointer(int pointer)
{
    m_desktop.setPointer(pointer);
}

void StoredSettingsTarget::writeSetting(const std::string& section, const std::string& key, const std::string& value)
{
    m_settings.WriteSetting(section, key, value);
}

std::string StoredSettingsTarget::pgpConfigSet(const std::string& key, const std::string& value)
{
    return PgpConfigSet(m_pgpDir, key, value);
}

void StoredSettingsTarget::switchTooltips(bool on)
{
    if (on)
        StartTooltipSequence(m_tooltips);
    else
        m_tooltips.StopTooltips();
}

void StoredSettingsTarget::writeBatchFiles()
{
    WriteBatchFiles(m_pgpDir, m_programDir);
}

void StoredSettingsTarget::arrangeBar()
{
    if (m_arrangeBar)
        m_arrangeBar();
}

void StoredSettingsTarget::messageBox(const std::string& text, int style, const std::string& title)
{
    m_desktop.messageBox(text, style, title);
}

void ApplyTooltipSetting(bool tips, SettingsSaveTarget& target)
{
    target.switchTooltips(tips);
    target.writeSetting("Zifran", "Tips", flag(tips));
}

void SaveSettings(const SettingsChoices& c, const PendingDirectories& directories, bool relayout,
                  const std::string& pgpDir, SettingsSaveTarget& target)
{
    target.setPointer(PointerHourglass);
    target.writeSetting("Einstellungen", "Encrypt", std::to_string(c.encrypt));
    target.writeSetting("Einstellungen", "Wipe Files", flag(c.wipeFiles));
    target.writeSetting("Einstellungen", "Armor ASCII", flag(c.armorAscii));
    target.writeSetting("Einstellungen", "Signatur", flag(c.signatur));
    if (directories.encrypt != UntouchedDirectory)
        target.writeSetting("Zifran", "EncryptDir", directories.encrypt);
    target.writeSetting("Einstellungen", "Recover File Names", flag(c.recoverFileNames));
    target.writeSetting("Einstellungen", "For Eyes only", flag(c.forEyesOnly));
    if (directories.decrypt != UntouchedDirectory)
        target.writeSetting("Zifran", "DecryptDir", directories.decrypt);

    // Each entry rewrites config.txt by itself; what fails is told once, at the end.
    std::vector<std::string> notTaken;
    std::string reason;
    auto pgpSet = [&](const char* key, const char* value) {
        const std::string error = target.pgpConfigSet(key, value);
        if (error.empty())
            return;
        notTaken.push_back(key);
        if (reason.empty())
            reason = error;
    };
    pgpSet("SHOWPASS", c.showPass ? "ON" : "OFF");
    pgpSet("VERBOSE", c.verbose ? "2" : "1");
    pgpSet("LANGUAGE", c.german ? "de" : "");

    target.writeSetting("Einstellungen", "Empfängerliste", flag(c.recipientsList));
    ApplyTooltipSetting(c.tips, target);
    target.writeSetting("Zifran", "LeseMeldung", flag(c.leseMeldung));
    target.writeBatchFiles();
    target.writeSetting("Zifran", "Ausrichtung", std::to_string(c.ausrichtung));
    target.writeSetting("Zifran", "Ecke", std::to_string(c.ecke));
    if (relayout)
        target.arrangeBar();
    target.setPointer(PointerDefault);

    if (!notTaken.empty()) {
        std::string keys;
        for (const std::string& k : notTaken)
            keys += (keys.empty() ? "" : ", ") + k;
        target.messageBox("Die PGP-Konfigurationsdatei " + pgpDir + "config.txt konnte nicht geändert werden: " +
                              reason + ".\r\nNicht übernommen: " + keys +
                              ". Alle übrigen Einstellungen sind gespeichert.",
                          box::Exclamation, kTitle);
    }
}

bool AskDefaultDirectory(DirectoryKind which, const Settings& settings, Desktop& desktop, std::string& pending)
{
    const DirectoryTexts t = textsFor(which);
    const std::string before = pending;
    pending = text::trimLeft(settings.ReadStringSetting("Zifran", t.key));
    const std::optional<std::string> typed = desktop.inputBox(t.prompt, t.title, pending);
    if (!typed) {
        // Cancel is no answer: whatever was pending stays.
        pending = before;
        return false;
    }
    const std::string answer = text::toUpper(withHome(*typed, desktop.environment("HOME").value_or(std::string())));
    if (answer.empty()) {
        // With nothing stored there is nothing to delete and nothing to look for.
        if (pending.empty())
            return false;
        if (desktop.messageBox("Soll der bisherige Eintrag " + pending + " gelöscht werden?",
                               box::Exclamation + box::YesNo, t.title) != box::Yes)
            return false;
        pending.clear();
        return true;
    }
    if (!fs::exists(answer)) {
        desktop.messageBox("Das Verzeichnis " + answer +
                               " wurde nicht gefunden. Bitte geben Sie ein bereits existierendes Verzeichnis an.\r\n"
                               "Beispiel: ~/Dokumente/Post",
                           box::Exclamation, t.title);
        return false;
    }
    pending = answer;
    return true;
}

} // namespace zifran
