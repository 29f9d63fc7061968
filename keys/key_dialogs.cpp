/*
 * Asks for a key ring or a key file through the desktop's file dialogs, which request() fills in
 * the same way for both. Rings and key files each have their own remembered name, so choosing one
 * does not change what the other dialog suggests.
 */
#include "keys/key_dialogs.h"

#include "platform/file_system.h"

namespace zifran {

FileDialogRequest KeyFileDialogs::request(const std::string& title, const std::string& lastName) const
{
    FileDialogRequest r;
    r.title = title;
    r.filter = kFilter;
    r.initialName = lastName;
    r.initialDir = m_state.pgpDir;
    r.defaultExt = "pgp";
    r.helpContext = kHelpContext;
    return r;
}

std::optional<std::string> KeyFileDialogs::chooseRing()
{
    FileDialogRequest r = request("Schlüsselbund auswählen", m_ringName);
    r.fileMustExist = true;
    std::optional<std::string> chosen = m_desktop.openFileDialog(r);
    if (chosen)
        m_ringName = fs::fileName(*chosen);
    return chosen;
}

std::optional<std::string> KeyFileDialogs::chooseKeyFile(const std::string& title, bool save)
{
    const FileDialogRequest r = request(title, m_keyName);
    std::optional<std::string> chosen = save ? m_desktop.saveFileDialog(r) : m_desktop.openFileDialog(r);
    if (!chosen)
        return chosen;
    // Reached only after a choice, so a cancelled dialog keeps the earlier suggestion.
    m_keyName = fs::fileName(*chosen);
    // A bare name means the directory the dialog showed.
    return fs::fromDirectory(*chosen, fs::absolute(m_state.pgpDir));
}

} // namespace zifran
