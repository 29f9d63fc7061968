#include "keys/key_dialogs.h"

#include "platform/file_system.h"

namespace zifran {

FileDialogRequest KeyFileDialogs::request(const std::string& title, const std::string& lastName, const char* filter,
                                          std::string initialDir) const
{
    FileDialogRequest r;
    r.title = title;
    r.filter = filter;
    r.initialName = lastName;
    r.initialDir = std::move(initialDir);
    r.defaultExt = "pgp";
    r.helpContext = value(kHelp);
    return r;
}

std::optional<std::string> KeyFileDialogs::chooseRing()
{
    FileDialogRequest r = request("Schlüsselbund auswählen", m_ringName, kFilter, m_state.pgpDir);
    r.fileMustExist = true;
    std::optional<std::string> chosen = m_desktop.openFileDialog(r);
    if (chosen)
        m_ringName = fs::fileName(*chosen);
    return chosen;
}

std::optional<std::string> KeyFileDialogs::chooseKeyFile(const std::string& title, bool save)
{
    // No folder of our own: the PGP directory holds no keys to add.
    const FileDialogRequest r = request(title, m_keyName, save ? kFilter : kAddKeyFilter, {});
    std::optional<std::string> chosen = save ? m_desktop.saveFileDialog(r) : m_desktop.openFileDialog(r);
    if (!chosen)
        return chosen;
    m_keyName = fs::fileName(*chosen);
    // The desktop gives full names; a bare one is taken as PGP takes it.
    return fs::fromDirectory(*chosen, fs::absolute(m_state.pgpDir));
}

} // namespace zifran
