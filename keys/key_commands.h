#pragma once

#include "keys/key_dialogs.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <array>
#include <string>

// The eleven key commands of the key management window.
namespace zifran {

enum class KeyNeeds { Nothing, Key, Ring };
enum class KeyFileDialog { None, Open, Save };
// The frame of the window a command's button sits in.
enum class KeyCommandGroup { Key, Ring, General };

struct KeyCommand {
    int index; // kbefehl(index)
    const char* caption;
    const char* option; // also the button's tooltip
    KeyNeeds needs;
    KeyFileDialog dialog;
    const char* dialogTitle;
    KeyCommandGroup group;
};

// In the order of the buttons: "Schlüssel:" (six), "Schlüsselbund:" (two), "Generell:" (three).
extern const std::array<KeyCommand, 11> kKeyCommands;
// nullptr for an index outside 1 to 11.
const KeyCommand* FindKeyCommand(int index);

// The PGP arguments of command `index` (1 to 11); "" for any other index.
// One blank between the parts; key, ring and file are put in double quotes
// only when they hold a blank, so an empty ring leaves its trailing blank.
std::string ComposeKeyArguments(int index, const std::string& key, const std::string& ring, const std::string& file);

// What the window holds when a command button is clicked.
struct KeyCommandFields {
    std::string idText;
    std::string keytext;
    bool runDirectly = true; // pgpcheck(0), else pgpcheck(1): show first
};

// The click of kbefehl(index): checks the fields, asks for the key file where
// the command needs one, composes the arguments and hands them over.
void RunKeyCommand(int index, const KeyCommandFields& fields, Desktop& desktop, KeyFileDialogs& dialogs,
                   CommandHandover& handover);

} // namespace zifran
