#pragma once

#include "core/app_state.h"
#include "core/help_topics.h"
#include "platform/desktop.h"

#include <optional>
#include <string>

namespace zifran {

// The two file dialogs of the key list window: `ringdlg` chooses a key ring,
// `keydlg` a key file for the key management window. Rings are chosen in the
// PGP directory, key files where the user's files are (the desktop's choice:
// the folder used last, else documents or home). Both leave the process's
// current directory alone and propose the name chosen last.
class KeyFileDialogs {
public:
    KeyFileDialogs(Desktop& desktop, const AppState& state) : m_desktop(desktop), m_state(state) {}

    // Key files here are as often armoured (.asc) or GnuPG's (.gpg).
    static constexpr const char* kFilter = "PGP Dateien (*.pgp)|*.pgp|Alle Dateien (*.*)|*.*|"
                                           "ASCII Dateien (*.asc)|*.asc|GnuPG Dateien (*.gpg)|*.gpg";
    // Keys to add mostly arrive armoured: their filter comes first.
    static constexpr const char* kAddKeyFilter = "ASCII Dateien (*.asc)|*.asc|PGP Dateien (*.pgp)|*.pgp|"
                                                 "GnuPG Dateien (*.gpg)|*.gpg|Alle Dateien (*.*)|*.*";
    static constexpr Topic kHelp = topic::KeyList;

    // nullopt on Cancel.
    std::optional<std::string> chooseRing();
    std::optional<std::string> chooseKeyFile(const std::string& title, bool save);

private:
    FileDialogRequest request(const std::string& title, const std::string& lastName, const char* filter,
                              std::string initialDir) const;

    Desktop& m_desktop;
    const AppState& m_state;
    std::string m_ringName = "*.pgp";
    std::string m_keyName = "*.pgp";
};

} // namespace zifran
