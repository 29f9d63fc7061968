/*
 * Carries settings between their stored form and plain values that a dialog can show, without
 * touching a widget. LoadSettingsChoices merges zifran.ini values with entries of the PGP
 * configuration, and SaveSettings sends them back step by step through a SettingsSaveTarget.
 * StoredSettingsTarget is the implementation that hands those steps on to the settings, the PGP
 * helpers, the desktop and the tooltips. AskDefaultDirectory changes only a pending string; the
 * directory reaches zifran.ini when SaveSettings is later given that value.
 */
#include "settings/settings_dialog_logic.h"

#include "pgp/batch_files.h"
#include "pgp/pgp_config.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zifran {

namespace {

constexpr const char* kTitle = "Grundeinstellungen";

// Valid indices run from 0 to count - 1: with a count of 3, 2 stays 2, while 3 and -1 both become
// 0.
int optionOrFirst(int index, int count)
{
    return index >= 0 && index < count ? index : 0;
}

struct DirectoryTexts {
    TextSetting key;
    const char* prompt;
    const char* title;
};

// Every kind other than Encrypt gets the decryption texts and key, so a new DirectoryKind needs a
// branch of its own here.
DirectoryTexts textsFor(DirectoryKind which)
{
    if (which == DirectoryKind::Encrypt)
        return {setting::EncryptDir, "Bitte geben Sie das Standardverzeichnis für zu verschlüsselnde Dateien an:",
                "Verschlüsseln Verzeichnis"};
    return {setting::DecryptDir,
            "Bitte geben Sie das Standardverzeichnis für zu entschlüsselnde Dateien an:", "Entschlüsseln Verzeichnis"};
}

} // namespace

SettingsChoices LoadSettingsChoices(const Settings& settings, const std::string& pgpDir)
{
    auto on = [&](const IntSetting& s) { return settings.isOn(s); };
    SettingsChoices c;
    c.encrypt = optionOrFirst(settings.read(setting::Encrypt), 3);
    c.sign = on(setting::Signatur);
    c.wipeFiles = on(setting::WipeFiles);
    c.armorAscii = on(setting::ArmorAscii);
    c.recoverFileNames = on(setting::RecoverFileNames);
    c.forEyesOnly = on(setting::ForEyesOnly);
    c.showPass = PgpConfigHas(pgpDir, "SHOWPASS", "ON");
    // The box stands for the value 2 alone. SaveSettings writes 1 when it is clear, so any other
    // level is not kept across a save.
    c.verbose = PgpConfigHas(pgpDir, "VERBOSE", "2");
    c.german = PgpConfigHas(pgpDir, "LANGUAGE", "DE");
    c.recipientsList = on(setting::RecipientsList);
    c.tips = on(setting::Tips);
    c.noticeBeforeReading = on(setting::LeseMeldung);
    c.orientation = optionOrFirst(settings.read(setting::Ausrichtung), 2);
    c.corner = optionOrFirst(settings.read(setting::Ecke), 4);
    return c;
}

// Settings is held as a copy, but the desktop and the tooltip switch are references and must
// outlive this object.
StoredSettingsTarget::StoredSettingsTarget(const Settings& settings, std::string pgpDir, std::string programDir,
                                           Desktop& desktop, TooltipSwitch& tooltips, std::function<void()> arrangeBar)
    : m_settings(settings), m_pgpDir(std::move(pgpDir)), m_programDir(std::move(programDir)), m_desktop(desktop),
      m_tooltips(tooltips), m_arrangeBar(std::move(arrangeBar))
{
}

void StoredSettingsTarget::setPointer(Pointer pointer)
{
    m_desktop.setPointer(pointer);
}

void StoredSettingsTarget::writeSettings(const std::vector<IniEntry>& values)
{
    m_settings.writeSettings(values);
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
        m_tooltips.stopTooltips();
}

void StoredSettingsTarget::writeBatchFiles()
{
    WriteBatchFiles(m_pgpDir, m_programDir);
}

void StoredSettingsTarget::arrangeBar()
{
    // Calling an empty std::function throws, so a target made without a bar callback skips this
    // step.
    if (m_arrangeBar)
        m_arrangeBar();
}

void StoredSettingsTarget::messageBox(const std::string& text, box::Style style, const std::string& title)
{
    m_desktop.messageBox(text, style, title);
}

void ApplyTooltipSetting(bool tips, SettingsSaveTarget& target, SettingWrites& values)
{
    target.switchTooltips(tips);
    values.writeFlag(setting::Tips, tips);
}

void SaveSettings(const SettingsChoices& c, const PendingDirectories& directories, bool relayout,
                  const std::string& pgpDir, SettingsSaveTarget& target)
{
    target.setPointer(PointerHourglass);
    SettingWrites values;
    values.write(setting::Encrypt, c.encrypt);
    values.writeFlag(setting::WipeFiles, c.wipeFiles);
    values.writeFlag(setting::ArmorAscii, c.armorAscii);
    values.writeFlag(setting::Signatur, c.sign);
    // Only the single blank means untouched. An empty string is written too, which is how a
    // deletion confirmed in AskDefaultDirectory gets stored.
    if (directories.encrypt != UntouchedDirectory)
        values.write(setting::EncryptDir, directories.encrypt);
    values.writeFlag(setting::RecoverFileNames, c.recoverFileNames);
    values.writeFlag(setting::ForEyesOnly, c.forEyesOnly);
    if (directories.decrypt != UntouchedDirectory)
        values.write(setting::DecryptDir, directories.decrypt);

    // Each entry rewrites config.txt by itself; what fails is told once, at the end.
    std::vector<std::string> notTaken;
    std::string reason;
    // A failure does not stop the remaining entries. Every refused key is collected but only the
    // first reason is kept: if SHOWPASS and LANGUAGE fail, the message lists "SHOWPASS, LANGUAGE"
    // with the reason given for SHOWPASS.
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

    values.writeFlag(setting::RecipientsList, c.recipientsList);
    ApplyTooltipSetting(c.tips, target, values);
    values.writeFlag(setting::LeseMeldung, c.noticeBeforeReading);
    target.writeBatchFiles();
    values.write(setting::Ausrichtung, c.orientation);
    values.write(setting::Ecke, c.corner);
    target.writeSettings(values.values());
    if (relayout)
        target.arrangeBar();
    // The pointer goes back to normal before the message box, which would otherwise wait for an
    // answer under the hourglass.
    target.setPointer(PointerDefault);

    if (!notTaken.empty()) {
        std::string keys;
        for (const std::string& k : notTaken)
            keys += (keys.empty() ? "" : ", ") + k;
        target.messageBox("Die PGP-Konfigurationsdatei " + pgpDir +
                              "config.txt konnte nicht geändert werden: " + reason + ".\r\nNicht übernommen: " + keys +
                              ". Alle übrigen Einstellungen sind gespeichert.",
                          box::Exclamation, kTitle);
    }
}

bool AskDefaultDirectory(DirectoryKind which, const Settings& settings, Desktop& desktop, std::string& pending)
{
    const DirectoryTexts t = textsFor(which);
    const std::string before = pending;
    // The stored value goes into pending because it is the text offered for editing and the entry
    // named in the deletion question. The earlier value is kept in before for Cancel.
    pending = text::trimLeft(settings.read(t.key));
    const std::optional<std::string> typed = desktop.inputBox(t.prompt, t.title, pending);
    if (!typed) {
        // Cancel is no answer: whatever was pending stays.
        pending = before;
        return false;
    }
    // The home directory is expanded first, so that its part is put in capitals as well. The
    // existence check and the pending value both use this final form.
    const std::string answer = text::toUpper(fs::expandHome(*typed, desktop));
    // An emptied field is an answer, unlike Cancel, and asks for the stored entry to be deleted.
    if (answer.empty()) {
        // With nothing stored there is nothing to delete and nothing to look for.
        if (pending.empty())
            return false;
        if (desktop.messageBox("Soll der bisherige Eintrag " + pending + " gelöscht werden?",
                               box::Exclamation | box::YesNo, t.title) != box::Yes)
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
