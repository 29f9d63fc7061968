#include "keys/key_commands.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/words.h"

namespace zifran {

const std::array<KeyCommand, 11> kKeyCommands = {{
    {1, "Schlüssel hinzufügen", "-ka", KeyNeeds::Nothing, KeyFileDialog::Open,
     "Schlüsseldatei zum Hinzufügen auswählen", KeyCommandGroup::Key},
    {4, "Schlüssel löschen", "-kr", KeyNeeds::Key, KeyFileDialog::None, "", KeyCommandGroup::Key},
    {2, "Schlüssel extrahieren", "-kx", KeyNeeds::Key, KeyFileDialog::Save, "Zieldatei für Extrahieren auswählen",
     KeyCommandGroup::Key},
    {5, "Fingerabdruck ansehen", "-kvc", KeyNeeds::Key, KeyFileDialog::None, "", KeyCommandGroup::Key},
    {3, "Schlüssel signieren", "-ks", KeyNeeds::Key, KeyFileDialog::None, "", KeyCommandGroup::Key},
    {6, "Signatur entfernen", "-krs", KeyNeeds::Key, KeyFileDialog::None, "", KeyCommandGroup::Key},
    {7, "Schlüsselbund ansehen", "-kvv", KeyNeeds::Ring, KeyFileDialog::None, "", KeyCommandGroup::Ring},
    {8, "Detaillierte Überprüfung", "-kc", KeyNeeds::Ring, KeyFileDialog::None, "", KeyCommandGroup::Ring},
    {9, "Übersicht der Befehle", "-h", KeyNeeds::Nothing, KeyFileDialog::None, "", KeyCommandGroup::General},
    {10, "Schlüsselpaar generieren", "-kg", KeyNeeds::Nothing, KeyFileDialog::None, "", KeyCommandGroup::General},
    {11, "User ID / Mantra editieren", "-ke", KeyNeeds::Key, KeyFileDialog::None, "", KeyCommandGroup::General},
}};

const KeyCommand* FindKeyCommand(int index)
{
    for (const KeyCommand& c : kKeyCommands)
        if (c.index == index)
            return &c;
    return nullptr;
}

namespace {
// The fields are typed: a name the user put in quotes is meant as one word.
std::string unquoted(const std::string& field)
{
    const bool typedInQuotes =
        field.size() >= 2 && field.front() == '"' && field.back() == '"' && field.find('"', 1) == field.size() - 1;
    return typedInQuotes ? field.substr(1, field.size() - 2) : field;
}
std::string quoteField(const std::string& field)
{
    return quoteIfBlank(unquoted(field));
}
} // namespace

std::string ComposeKeyArguments(int index, const std::string& key, const std::string& ring, const std::string& file)
{
    const KeyCommand* command = FindKeyCommand(index);
    if (!command)
        return {};
    const std::string option = command->option;
    const std::string k = quoteField(key);
    const std::string r = quoteField(ring);
    const std::string f = quoteField(file);
    switch (index) {
    case 1: return option + " " + f + " " + r;
    case 2: return option + " " + k + " " + f + " " + r;
    case 3: return option + " " + k;
    case 7:
    case 8: return option + " \"\" " + r;
    case 9:
    case 10: return option;
    default: return option + " " + k + " " + r; // 4, 5, 6, 11
    }
}

void RunKeyCommand(int index, const KeyCommandFields& fields, Desktop& desktop, KeyFileDialogs& dialogs,
                   CommandHandover& handover)
{
    const KeyCommand* command = FindKeyCommand(index);
    if (!command)
        return;
    // A field of blanks counts as empty: passed on, it would vanish between
    // the words, and the next word (the ring, the file) would take the
    // key's place. Surrounding blanks would vanish the same way.
    const std::string key = text::trim(fields.idText);
    const std::string ring = text::trim(fields.keytext);
    if (command->needs == KeyNeeds::Key && key.empty()) {
        desktop.messageBox("Bitte geben Sie zunächst einen Schlüssel ein oder wählen Sie einen aus der Liste.",
                           box::Exclamation, "Schlüssel");
        return;
    }
    if (command->needs == KeyNeeds::Ring && ring.empty()) {
        desktop.messageBox("Bitte öffnen Sie zunächst den gewünschten Schlüsselbund.", box::Exclamation,
                           "Schlüsselbund");
        return;
    }
    std::string file;
    if (command->dialog != KeyFileDialog::None) {
        auto chosen = dialogs.chooseKeyFile(command->dialogTitle, command->dialog == KeyFileDialog::Save);
        if (!chosen)
            return;
        file = *chosen;
    }
    // PGP runs in its own directory: a ring typed relative to ours goes to it
    // by its full name (the key file dialog gives full names already), and a
    // typed ~ is the home directory.
    const std::string ringPath = ring.empty() ? ring : fs::absolute(fs::expandHome(unquoted(ring), desktop));
    handover.handOver(fields.runDirectly ? HandoverMode::Run : HandoverMode::Show,
                      ComposeKeyArguments(index, key, ringPath, file));
}

} // namespace zifran
