/*
 * Holds the wording of the program's messages in English and German and turns a message code into
 * finished text. Say fetches the pair for a code from texts, picks one language and fills the
 * numbered placeholders from its arguments, passing each value it inserts through ShownText. IsYes
 * is the counterpart for the yes/no questions among the messages: it judges the line typed in
 * reply. Nothing here prints, reads input or keeps state between calls, so the caller decides
 * where a text goes, adds the line end, and builds nested messages from the inside out.
 */
#include "tools/pgp/messages.h"

#include "tools/pgp/shown_text.h"

#include <utility>

namespace zifran::standin {

namespace {

using Texts = std::pair<const char*, const char*>; // English, German

// One case per message: a table, long by nature, read best in one place.
Texts texts(Msg m)
{
    // There is no default label, so GCC and Clang can warn (-Wswitch) about an enumerator that has
    // no case here. Each case returns its pair directly; only a value that matches no case gets
    // past the switch to the empty pair at the end.
    switch (m) {
    // The %1 in both texts stands for the first value given to Say. The number picks the value,
    // not its place in the sentence, so a translation may change the word order but must keep the
    // same numbers with the same meaning.
    case Msg::UnknownOption: return {"Unknown option '%1'.", "Unbekannte Option '%1'."};
    case Msg::BadOptionLetters:
        return {"'%1' is no PGP command (for example -e, -es, -esa, -c, -tsa, -p, -m, -kv, -ka, -kx, -h).",
                "'%1' ist kein PGP-Befehl (zum Beispiel -e, -es, -esa, -c, -tsa, -p, -m, -kv, -ka, -kx, -h)."};
    case Msg::MissingValue: return {"'%1' needs a value after it.", "Nach '%1' fehlt die Angabe."};
    case Msg::MissingFile: return {"No file name given.", "Es wurde kein Dateiname angegeben."};
    case Msg::MissingUserId: return {"No user ID given.", "Es wurde keine Benutzer-ID angegeben."};
    case Msg::TooManyArguments: return {"Too many arguments, from '%1' on.", "Zu viele Angaben, ab '%1'."};
    case Msg::NotAllowedHere: return {"'%1' cannot be used with this command.", "'%1' passt nicht zu diesem Befehl."};
    // The compiler joins neighbouring string literals without anything between them, so a piece
    // that is continued on the next line has to end with its own space. Without the one after
    // "other users. " the two sentences would run together. The comma separates the English text
    // from the German one.
    case Msg::PassPhraseOption:
        return {"-z is not supported: a pass phrase on the command line can be read by other users. "
                "Type it when you are asked.",
                "-z wird nicht unterstützt: ein Mantra auf der Befehlszeile können andere Benutzer lesen. "
                "Geben Sie es ein, wenn danach gefragt wird."};
    case Msg::PassPhraseEnvironment:
        return {"PGPPASS is not supported: a pass phrase in the environment can be read by other users. "
                "Remove PGPPASS and type the pass phrase when you are asked.",
                "PGPPASS wird nicht unterstützt: ein Mantra in der Umgebung können andere Benutzer lesen. "
                "Entfernen Sie PGPPASS und geben Sie das Mantra ein, wenn danach gefragt wird."};
    case Msg::BadOverride:
        return {"'%1' is no setting (write +keyword=value).", "'%1' ist keine Einstellung (+Schlüsselwort=Wert)."};
    case Msg::UnknownSetting: return {"Unknown setting '%1'.", "Unbekannte Einstellung '%1'."};
    case Msg::BadSettingValue: return {"Bad value for setting '%1'.", "Ungültiger Wert für die Einstellung '%1'."};
    case Msg::UnknownCharset:
        return {"Unknown character set '%1' (known: noconv, latin1, cp850, ascii).",
                "Unbekannter Zeichensatz '%1' (bekannt: noconv, latin1, cp850, ascii)."};
    case Msg::Overlong: return {"Argument too long: '%1'.", "Angabe zu lang: '%1'."};
    // This one concerns the value of PGPPASSFD itself; NoPassFromFd below is for a descriptor that
    // yields no usable pass phrase.
    case Msg::BadPassFd:
        return {"PGPPASSFD must be the number of an open file descriptor.",
                "PGPPASSFD muss die Nummer eines offenen Dateideskriptors sein."};
    case Msg::NoPassFromFd:
        return {"No pass phrase (at most 255 bytes) could be read from PGPPASSFD.",
                "Aus PGPPASSFD konnte kein Mantra (höchstens 255 Bytes) gelesen werden."};
    case Msg::PgpDirMissing: return {"PGP directory '%1' does not exist.", "Das PGP-Verzeichnis '%1' existiert nicht."};
    case Msg::PgpDirNotADirectory:
        return {"PGP directory '%1' is %2, not a directory.", "Das PGP-Verzeichnis '%1' ist %2, kein Verzeichnis."};
    // The three Kind texts are fragments without a capital or full stop, worded to fit the %2 of
    // PgpDirNotADirectory, RingNotAFile and Gnupg2HomeNotADirectory: "PGP directory 'x' is a file,
    // not a directory." The German ones are in the nominative that "ist" needs there, so they do
    // not fit a sentence that asks for another case.
    case Msg::KindFile: return {"a file", "eine Datei"};
    case Msg::KindDirectory: return {"a directory", "ein Verzeichnis"};
    case Msg::KindSpecial: return {"a device, pipe or socket", "ein Gerät, eine Pipe oder ein Socket"};
    case Msg::ConfigUnreadable:
        return {"Cannot read '%1' (%2); its settings are not used.",
                "'%1' kann nicht gelesen werden (%2); die Einstellungen darin gelten nicht."};
    case Msg::GpgNotStarted:
        return {"Cannot start gpg1: %1 (it comes with the package gnupg1).",
                "gpg1 kann nicht gestartet werden: %1 (es gehört zum Paket gnupg1)."};
    case Msg::Gpg2NotStarted:
        return {"Cannot start gpg (GnuPG 2), the engine of this PGP directory: %1 (it comes with the package gnupg).",
                "gpg (GnuPG 2), mit dem dieses PGP-Verzeichnis arbeitet, kann nicht gestartet werden: %1 "
                "(es gehört zum Paket gnupg)."};
    // The 2.2 is part of the wording, and only the version found comes in as %1. A change of the
    // lowest version accepted has to be made in both texts too.
    case Msg::Gpg2TooOld:
        return {"This PGP directory needs GnuPG 2.2 or later; gpg here is version %1.",
                "Dieses PGP-Verzeichnis braucht GnuPG 2.2 oder neuer; gpg ist hier Version %1."};
    // %1 is where the agent was looked for and %2 the home directory for gpgconf. The order
    // matters more than elsewhere, since the user is meant to run the command shown: with the two
    // swapped it would name the wrong directory.
    case Msg::AgentNotAnswering:
        return {"The GnuPG agent at '%1' does not answer; end it (gpgconf --homedir '%2' --kill gpg-agent) "
                "and try again.",
                "Der GnuPG-Agent unter '%1' antwortet nicht; beenden Sie ihn (gpgconf --homedir '%2' --kill "
                "gpg-agent) und versuchen Sie es noch einmal."};
    case Msg::LockWaiting:
        return {"Another PGP command is working in '%1'; waiting for it to finish (Ctrl-C ends the wait).",
                "In '%1' arbeitet ein anderer PGP-Befehl; warte, bis er fertig ist (Strg-C bricht ab)."};
    // LockUnavailable and LockRefused report the same failure with opposite outcomes. This one
    // tells the user that the command goes on without the lock; LockRefused says that the key
    // rings stay unchanged. Which one is sent must match what the caller does next.
    case Msg::LockUnavailable:
        return {"Cannot lock '%1' (%2); other PGP commands may change the key rings meanwhile.",
                "'%1' kann nicht gesperrt werden (%2); andere PGP-Befehle können die Schlüsselbunde "
                "inzwischen ändern."};
    case Msg::LockRefused:
        return {"Cannot lock '%1' (%2); the key rings stay unchanged, since another PGP command could change "
                "them at the same time.",
                "'%1' kann nicht gesperrt werden (%2); die Schlüsselbunde bleiben unverändert, da ein anderer "
                "PGP-Befehl sie zugleich ändern könnte."};
    // The counterpart of Version3NeedsGpg1 further down: here the directory works with GnuPG 1.4
    // and the key needs GnuPG 2, there it is the other way round. Both name the setup-pgp-dir call
    // that makes a directory of the other kind, so a change to that command's options touches
    // both.
    case Msg::EccNeedsGnuPG2:
        return {"'%1' holds an elliptic-curve key (ed25519, cv25519 or the like), which this PGP directory's "
                "engine, GnuPG 1.4, cannot hold. Move to GnuPG 2: make a new PGP directory with "
                "'setup-pgp-dir DIR --engine gnupg2', then add your keys there (pgp -kx, then pgp -ka).",
                "'%1' enthält einen Schlüssel mit elliptischen Kurven (ed25519, cv25519 o. ä.), den GnuPG 1.4, "
                "mit dem dieses PGP-Verzeichnis arbeitet, nicht aufnehmen kann. Wechseln Sie zu GnuPG 2: legen "
                "Sie mit 'setup-pgp-dir VERZEICHNIS --engine gnupg2' ein neues PGP-Verzeichnis an und nehmen "
                "Sie Ihre Schlüssel dorthin mit (pgp -kx, dann pgp -ka)."};
    case Msg::FileMissing: return {"File '%1' does not exist.", "Die Datei '%1' existiert nicht."};
    case Msg::NameAmbiguous: return {"The name '%1' is ambiguous: %2.", "Der Name '%1' ist mehrdeutig: %2."};
    case Msg::NotAFile: return {"'%1' is not a file.", "'%1' ist keine Datei."};
    case Msg::RingMissing: return {"Key ring '%1' does not exist.", "Der Schlüsselbund '%1' existiert nicht."};
    case Msg::RingNotAFile: return {"Key ring '%1' is %2, not a file.", "Der Schlüsselbund '%1' ist %2, keine Datei."};
    // This and the next three cases go from vague to exact: no reason known, a reason in %2, a
    // byte position in %2 with the damage in %3, and last a ring that is still used up to the
    // damage. RingUnreadableAt means that nothing was read, RingDamaged that the keys before that
    // byte count.
    case Msg::RingUnreadable:
        return {"Cannot read key ring '%1'.", "Der Schlüsselbund '%1' kann nicht gelesen werden."};
    case Msg::RingOpenFailed:
        return {"Cannot read key ring '%1' (%2).", "Der Schlüsselbund '%1' kann nicht gelesen werden (%2)."};
    case Msg::RingUnreadableAt:
        return {"Cannot read key ring '%1': it is damaged at byte %2 (%3).",
                "Der Schlüsselbund '%1' kann nicht gelesen werden: er ist ab Byte %2 beschädigt (%3)."};
    case Msg::RingDamaged:
        return {"Key ring '%1' is damaged at byte %2 (%3); only the keys before it are read.",
                "Der Schlüsselbund '%1' ist ab Byte %2 beschädigt (%3); nur die Schlüssel davor werden gelesen."};
    case Msg::Gnupg2HomeNotADirectory:
        return {"The GnuPG 2 home '%1' is %2, not a directory.",
                "Das GnuPG-2-Verzeichnis '%1' ist %2, kein Verzeichnis."};
    case Msg::Gnupg2HomeDangling:
        return {"The GnuPG 2 home '%1' is a link to '%2', which cannot be reached (%3).",
                "Das GnuPG-2-Verzeichnis '%1' ist ein Verweis auf '%2', der ins Leere geht (%3)."};
    case Msg::Gnupg2HomeUnreadable:
        return {"Cannot read the GnuPG 2 home '%1' (%2).",
                "Das GnuPG-2-Verzeichnis '%1' kann nicht gelesen werden (%2)."};
    // %4 is a whole predicate with its verb, which one of the KeyFile texts below can supply: with
    // KeyFileEmpty the sentence ends "its key file 'x' is empty." A bare noun or an error text
    // alone would leave the sentence without a verb.
    case Msg::Gnupg2KeyFileDamaged:
        return {"'%1' cannot be decrypted: the GnuPG 2 home '%2' is damaged, its key file '%3' %4. "
                "No output file written.",
                "'%1' kann nicht entschlüsselt werden: das GnuPG-2-Verzeichnis '%2' ist beschädigt, seine "
                "Schlüsseldatei '%3' %4. Keine Ausgabedatei geschrieben."};
    case Msg::KeyFileEmpty: return {"is empty", "ist leer"};
    case Msg::KeyFileNotAKey: return {"holds no key that can be read", "enthält keinen lesbaren Schlüssel"};
    // Unlike its two neighbours this fragment has a placeholder of its own, so it must go through
    // Say before it is handed on as a value. Say does not look for placeholders in what it
    // inserts; a raw "%1" inside the fragment would reach the user as it stands.
    case Msg::KeyFileUnreadable: return {"cannot be read (%1)", "kann nicht gelesen werden (%1)"};
    // RingKeySkipped and RingBlockSkipped differ in whether the key ID is known, and their
    // numbering differs with it: here %3 is the key ID and %4 the reason, in RingBlockSkipped %3
    // is the reason. A caller that switches between the two has to change its list of values as
    // well.
    case Msg::RingKeySkipped:
        return {"Key ring '%1': the key block at byte %2 (key ID %3) cannot be read (%4); it is left out.",
                "Schlüsselbund '%1': der Schlüsselblock ab Byte %2 (Schlüssel-ID %3) kann nicht gelesen werden (%4); "
                "er wird übergangen."};
    case Msg::RingBlockSkipped:
        return {
            "Key ring '%1': the key block at byte %2 cannot be read (%3); it is left out.",
            "Schlüsselbund '%1': der Schlüsselblock ab Byte %2 kann nicht gelesen werden (%3); er wird übergangen."};
    // The Damage texts are clauses for the parentheses of the ring messages above. "it" and the
    // German "er" stand for the ring or the key block; both German nouns are masculine, so one
    // wording serves both.
    case Msg::DamageTruncated: return {"it ends inside a packet", "er endet mitten in einem Paket"};
    case Msg::DamageNoPacket: return {"no packet begins there", "dort beginnt kein Paket"};
    case Msg::DamageTooLarge: return {"a packet or key is too large", "ein Paket oder Schlüssel ist zu groß"};
    case Msg::DamageBadPacket: return {"a packet cannot be read", "ein Paket ist nicht lesbar"};
    case Msg::DamageSecretKey: return {"it holds a secret key", "er enthält einen geheimen Schlüssel"};
    case Msg::Including: return {"Including \"%1\"...", "Lese \"%1\"..."};
    case Msg::RecipientsFileUnreadable:
        return {"Cannot read recipients file '%1'.", "Die Empfängerliste '%1' kann nicht gelesen werden."};
    // %1 is the shared key ID and %2 describes the key that is in the ring already. The full stop
    // after %2 belongs to the text, so the value should not end with one.
    case Msg::KeyIdTaken:
        return {"The key ID %1 of a key in the file is that of another key in the ring already: %2. gpg1 takes "
                "the two for one key and adds neither; remove that key first if it is not the one you want.",
                "Die Schlüssel-ID %1 eines Schlüssels der Datei hat schon ein anderer Schlüssel im Schlüsselbund: "
                "%2. gpg1 hält beide für einen und nimmt keinen auf; entfernen Sie jenen zuerst, wenn er nicht der "
                "gewünschte ist."};
    // An 8-digit key ID covers only 32 bits of the key's identity, so unrelated keys can share
    // one. The 16 digits asked for here cover 64 bits, and the fingerprint tells more still. %3
    // goes between parentheses and is the place to name the keys in question.
    case Msg::KeyIdAmbiguous:
        return {"'%1' is the key ID of more than one key in '%2' (%3); none is used. Give the whole key ID "
                "(0x and 16 digits) or the fingerprint.",
                "'%1' ist die Schlüssel-ID mehrerer Schlüssel in '%2' (%3); keiner wird verwendet. Geben Sie die "
                "ganze Schlüssel-ID (0x und 16 Ziffern) oder den Fingerabdruck an."};
    case Msg::KeyNotFound:
        return {"Key matching user ID '%1' not found in key ring '%2'.",
                "Kein Schlüssel zur Benutzer-ID '%1' im Schlüsselbund '%2' gefunden."};
    case Msg::KeyCannotEncrypt:
        return {"Key for user ID '%1' cannot be used for encryption (%2).",
                "Der Schlüssel zur Benutzer-ID '%1' kann nicht zum Verschlüsseln benutzt werden (%2)."};
    // Questions end in a space and carry no newline, and Say adds none, so the answer is typed on
    // the same line. The space is part of the text and must survive an edit.
    case Msg::AskRecipient: return {"Enter the recipient's user ID: ", "Benutzer-ID des Empfängers: "};
    case Msg::NoRecipient:
        return {"No recipient given; nothing encrypted.", "Kein Empfänger angegeben; nichts verschlüsselt."};
    case Msg::RecipientsIgnored:
        return {"Note: without -e the message is not encrypted; the recipients are not used.",
                "Hinweis: ohne -e wird nicht verschlüsselt; die Empfänger werden nicht benutzt."};
    case Msg::NoSecretKey:
        return {"You have no secret key in '%1'; cannot sign.",
                "Im Schlüsselbund '%1' ist kein geheimer Schlüssel; Signieren ist nicht möglich."};
    case Msg::SecretKeyNotFound:
        return {"Secret key for user ID '%1' not found in '%2'.",
                "Kein geheimer Schlüssel zur Benutzer-ID '%1' in '%2' gefunden."};
    // "Mantra" is the word the German texts use for a pass phrase, from the prompts to the help; a
    // new text should keep to it.
    case Msg::AskPassPhrase: return {"Enter pass phrase: ", "Mantra eingeben: "};
    case Msg::AskPassPhraseAgain: return {"Enter same pass phrase again: ", "Mantra wiederholen: "};
    case Msg::PassPhrasesDiffer:
        return {"Error: pass phrases were different.", "Fehler: die beiden Eingaben waren verschieden."};
    case Msg::BadPassPhrase: return {"Error: bad pass phrase.", "Fehler: falsches Mantra."};
    case Msg::PassPhraseFor:
        return {"You need a pass phrase to unlock the secret key for user \"%1\".",
                "Sie brauchen das Mantra für den geheimen Schlüssel von \"%1\"."};
    case Msg::NoTerminalForPass:
        return {"A pass phrase is needed, but there is no terminal to ask for it.",
                "Ein Mantra wird gebraucht, aber es gibt kein Terminal, um danach zu fragen."};
    // The capital N marks the answer that plain Enter gives, which agrees with IsYes: an empty
    // line counts as no, so the file is not overwritten by accident. The German text offers j
    // instead of y, and IsYes takes either letter whatever the language.
    case Msg::OutputExists:
        return {"Output file '%1' already exists.  Overwrite (y/N)? ",
                "Ausgabedatei '%1' existiert bereits.  Überschreiben (j/N)? "};
    case Msg::AskNewName: return {"Enter new file name: ", "Neuer Dateiname: "};
    case Msg::NoOutputWritten: return {"No output file written.", "Keine Ausgabedatei geschrieben."};
    case Msg::OutputIsInput:
        return {"'%1' is the input file; the output cannot replace it.",
                "'%1' ist die Eingabedatei; die Ausgabe kann sie nicht ersetzen."};
    case Msg::CannotWriteIn:
        return {"Cannot write a file in '%1': %2", "In '%1' kann keine Datei geschrieben werden: %2"};
    case Msg::CiphertextFile: return {"Ciphertext file: %1", "Verschlüsselte Datei: %1"};
    case Msg::ArmorFile: return {"Transport armor file: %1", "ASCII-Datei: %1"};
    case Msg::ClearSignedFile: return {"Clear signature file: %1", "Klartext-Signaturdatei: %1"};
    case Msg::PlaintextFile: return {"Plaintext filename: %1", "Klartextdatei: %1"};
    case Msg::Wiped: return {"File %1 wiped and deleted.", "Datei %1 überschrieben und gelöscht."};
    // The wipe messages tell apart what has happened to the file. WipeRefused means that the
    // command stopped before encrypting anything, NotWiped that the file is as it was, and
    // WipeFailed that wiping was not completed, so the file can no longer be counted on to be
    // intact or gone.
    case Msg::WipeRefused:
        return {"'%1' cannot be deleted (%2), so it cannot be wiped; nothing was encrypted.",
                "'%1' kann nicht gelöscht werden (%2), also auch nicht überschrieben und gelöscht; "
                "nichts wurde verschlüsselt."};
    case Msg::NotWiped:
        return {"'%1' was not wiped and is unchanged: %2", "'%1' wurde nicht überschrieben und ist unverändert: %2"};
    case Msg::WipeFailed:
        return {"Could not wipe '%1' completely: %2",
                "'%1' konnte nicht vollständig überschrieben und gelöscht werden: %2"};
    // A clause for the place of a reason, such as the %2 of NotWiped: "'x' was not wiped and is
    // unchanged: it is a link".
    case Msg::ReasonLink: return {"it is a link", "es ist ein Verweis"};
    case Msg::WriteFailed: return {"Cannot write '%1': %2", "'%1' kann nicht geschrieben werden: %2"};
    // The "5 %" here is no placeholder: Say replaces a percent sign only when a digit from 1 to 9
    // follows it directly, and here a space follows. There is no way to escape the sign, so a text
    // with "%5" would lose both characters or show a value in their place. The 5, 1024 and 0
    // describe how KEEPFREE works and have to follow any change to that setting.
    case Msg::KeepFreeReached:
        return {"Stopped: the output would leave less room on its disk than KEEPFREE in config.txt asks (in MB; "
                "without it 5 % of the disk, at most 1024; 0 for no limit). Nothing was written.",
                "Abgebrochen: die Ausgabe ließe auf ihrem Datenträger weniger Platz frei, als KEEPFREE in "
                "config.txt verlangt (in MB; ohne den Eintrag 5 % des Datenträgers, höchstens 1024; 0 für keine "
                "Grenze). Es wurde nichts geschrieben."};
    case Msg::LeftoverRemoved:
        return {"Removed '%1', which an interrupted PGP command left behind.",
                "'%1' entfernt, was ein abgebrochener PGP-Befehl zurückließ."};
    // The other program's version of the ring wins and this command's result is dropped. That is
    // why the text asks for a second run, which then starts from the ring as it is now.
    case Msg::RingChangedMeanwhile:
        return {"Key ring '%1' was changed by another program meanwhile; it stays as that program left it, "
                "and this command changed nothing. Run it again.",
                "Der Schlüsselbund '%1' wurde inzwischen von einem anderen Programm geändert; er bleibt, wie "
                "dieses ihn hinterließ, und dieser Befehl hat nichts geändert. Führen Sie ihn noch einmal aus."};
    case Msg::DiskFull:
        return {"The disk is full: '%1' was left unchanged (%2).",
                "Der Datenträger ist voll: '%1' bleibt unverändert (%2)."};
    case Msg::EncryptFailed:
        return {"Encryption failed; no output file written.",
                "Verschlüsseln fehlgeschlagen; keine Ausgabedatei geschrieben."};
    case Msg::SignFailed:
        return {"Signing failed; no output file written.", "Signieren fehlgeschlagen; keine Ausgabedatei geschrieben."};
    case Msg::NoSecretKeyToDecrypt:
        return {"You do not have the secret key needed to decrypt this file.",
                "Ihnen fehlt der geheime Schlüssel, um diese Datei zu entschlüsseln."};
    case Msg::NotPgpFile: return {"'%1' is not a PGP file.", "'%1' ist keine PGP-Datei."};
    // %1 is the number of the part, %2 the file that begins the armour and %3 the file looked for
    // as that part. ArmorPartDamaged uses the same order, so the same values serve both: this one
    // is for a part that is absent or belongs elsewhere, the other for the right part with damaged
    // contents.
    case Msg::ArmorPartMissing:
        return {"Part %1 of the armour that '%2' begins, '%3', is missing or is another part; no output file "
                "written.",
                "Teil %1 der Versandhülle, die '%2' beginnt, '%3', fehlt oder ist ein anderer Teil; keine "
                "Ausgabedatei geschrieben."};
    case Msg::ArmorPartDamaged:
        return {"Part %1 of the armour that '%2' begins, '%3', is damaged (cut, or its checksum does not match); no "
                "output file written.",
                "Teil %1 der Versandhülle, die '%2' beginnt, '%3', ist beschädigt (abgeschnitten, oder die Prüfsumme "
                "stimmt nicht); keine Ausgabedatei geschrieben."};
    case Msg::Damaged:
        return {"'%1' is damaged or cannot be decrypted; no output file written.",
                "'%1' ist beschädigt oder kann nicht entschlüsselt werden; keine Ausgabedatei geschrieben."};
    // Say takes strings only, so the exit code for %2 has to be turned into text first, for
    // example with std::to_string.
    case Msg::Incomplete:
        return {"gpg stopped with an error before the end of '%1' (exit code %2); the output would be incomplete. "
                "No output file written.",
                "gpg brach vor dem Ende von '%1' mit einem Fehler ab (Exit-Code %2); die Ausgabe wäre unvollständig. "
                "Keine Ausgabedatei geschrieben."};
    case Msg::BadSignature:
        return {"WARNING: Bad signature, doesn't match file contents!",
                "WARNUNG: Falsche Signatur, sie passt nicht zum Inhalt der Datei!"};
    case Msg::SignatureKeyMissing:
        return {"Key matching expected key ID %1 not found: the signature cannot be checked.",
                "Der Schlüssel mit der ID %1 fehlt: die Signatur kann nicht geprüft werden."};
    case Msg::DetachedChecked:
        return {"Separate signature checked; no output file written.",
                "Abgetrennte Signatur geprüft; keine Ausgabedatei geschrieben."};
    case Msg::AskSignedFile:
        return {"Enter the name of the file the signature belongs to: ",
                "Name der Datei, zu der die Signatur gehört: "};
    case Msg::EyesOnlyFollows: return {"Plaintext message follows...", "Es folgt der Klartext..."};
    case Msg::AskSave: return {"Save this file permanently (y/N)? ", "Diese Datei dauerhaft speichern (j/N)? "};
    case Msg::Interrupted: return {"Interrupted.", "Abgebrochen."};
    case Msg::KeyExtracted: return {"Key extracted to file '%1'.", "Schlüssel in die Datei '%1' extrahiert."};
    case Msg::ExtractFailed: return {"Key extraction failed.", "Extrahieren des Schlüssels fehlgeschlagen."};
    case Msg::NoKeysInFile: return {"No keys found in '%1'.", "In '%1' wurden keine Schlüssel gefunden."};
    case Msg::AddFailed: return {"Adding keys from '%1' failed.", "Hinzufügen der Schlüssel aus '%1' fehlgeschlagen."};
    case Msg::KeyToSign: return {"Key to sign: %1", "Zu signierender Schlüssel: %1"};
    case Msg::AskSign:
        return {"Are you sure you want to sign this key (y/N)? ",
                "Wollen Sie diesen Schlüssel wirklich signieren (j/N)? "};
    case Msg::AlreadySigned:
        return {"This user ID is already signed by you.", "Diese Benutzer-ID ist bereits von Ihnen signiert."};
    case Msg::KeySigned: return {"Key signed.", "Schlüssel signiert."};
    case Msg::KeyNotSigned: return {"Key not signed.", "Schlüssel nicht signiert."};
    case Msg::KeyToRemove: return {"Key to remove: %1", "Zu entfernender Schlüssel: %1"};
    case Msg::AskRemove:
        return {"Are you sure you want this key removed (y/N)? ",
                "Wollen Sie diesen Schlüssel wirklich entfernen (j/N)? "};
    // This question comes on top of AskRemove because gpg will not delete a public key while its
    // secret key is still there. A no here therefore means that the public key stays too, which
    // SecretKeyStays explains.
    case Msg::AskRemoveSecret:
        return {"The secret key of this key is in '%1' too. Remove it as well (y/N)? ",
                "Der geheime Schlüssel dazu steht auch in '%1'. Ihn ebenfalls entfernen (j/N)? "};
    case Msg::SecretKeyStays:
        return {"A public key cannot be removed while its secret key stays in the secret key ring.",
                "Ein öffentlicher Schlüssel kann nicht entfernt werden, solange sein geheimer Schlüssel bleibt."};
    case Msg::KeyRemoved: return {"Key removed from key ring.", "Schlüssel aus dem Schlüsselbund entfernt."};
    case Msg::KeyNotRemoved: return {"Key not removed.", "Schlüssel nicht entfernt."};
    case Msg::KeyOfSignatures: return {"Key: %1", "Schlüssel: %1"};
    case Msg::AskRemoveSignature:
        return {"Remove the signature of %1 (%2) on \"%3\" (y/N)? ",
                "Die Signatur von %1 (%2) auf \"%3\" entfernen (j/N)? "};
    // One wording serves one signature and several, since Say only inserts values and has no
    // plural forms.
    case Msg::SignaturesRemoved: return {"%1 signature(s) removed.", "%1 Signatur(en) entfernt."};
    case Msg::NoSignaturesToRemove:
        return {"This key has no signatures of other keys.",
                "Dieser Schlüssel trägt keine Signaturen anderer Schlüssel."};
    case Msg::RemoveSignatureFailed: return {"Removing signatures failed.", "Entfernen der Signaturen fehlgeschlagen."};
    case Msg::NeedsTerminal:
        return {"This command asks its questions in a terminal, but standard input is no terminal.",
                "Dieser Befehl stellt seine Fragen im Terminal, aber die Standardeingabe ist kein Terminal."};
    // The words in quotes are commands the user types into gpg1's editor. They are the same in
    // both languages and must not be translated.
    case Msg::EditHint:
        return {"gpg1's key editor follows: \"adduid\" adds a user ID, \"passwd\" changes the pass phrase, "
                "\"save\" stores the changes and ends, \"quit\" ends without them.",
                "Es folgt der Schlüsseleditor von gpg1: \"adduid\" fügt eine Benutzer-ID hinzu, \"passwd\" ändert "
                "das Mantra, \"save\" speichert und beendet, \"quit\" beendet ohne zu speichern."};
    case Msg::CurrentUserId: return {"Current user ID: %1", "Aktuelle Benutzer-ID: %1"};
    case Msg::AskAddUserId:
        return {"Do you want to add a new user ID (y/N)? ", "Wollen Sie eine neue Benutzer-ID hinzufügen (j/N)? "};
    case Msg::AskNewUserId: return {"Enter the new user ID: ", "Neue Benutzer-ID: "};
    case Msg::AskChangePassPhrase:
        return {"Do you want to change your pass phrase (y/N)? ", "Wollen Sie Ihr Mantra ändern (j/N)? "};
    case Msg::NewPassPhrase:
        return {"Enter the new pass phrase for your secret key, twice.",
                "Geben Sie das neue Mantra für Ihren geheimen Schlüssel zweimal ein."};
    case Msg::KeyUnchanged: return {"The key is unchanged.", "Der Schlüssel bleibt unverändert."};
    case Msg::UserIdAdded: return {"User ID added.", "Benutzer-ID hinzugefügt."};
    case Msg::PassPhraseChanged: return {"Pass phrase changed.", "Mantra geändert."};
    case Msg::EditFailed: return {"Editing the key failed.", "Bearbeiten des Schlüssels fehlgeschlagen."};
    case Msg::GenerateFailed: return {"Key generation failed.", "Erzeugen des Schlüsselpaars fehlgeschlagen."};
    // The text promises that Enter means 1. The code that reads the answer has to agree with this,
    // as it must with the range of 2048 to 4096 and the default of 3072 in AskKeySize.
    case Msg::AskKeyType:
        return {
            "Kind of key:\n  1) curve key ed25519/cv25519\n  2) RSA\nChoose 1 or 2 (Enter for 1): ",
            "Art des Schlüssels:\n  1) Kurvenschlüssel ed25519/cv25519\n  2) RSA\n1 oder 2 wählen (Eingabe für 1): "};
    case Msg::AskKeySize:
        return {"RSA key size in bits, 2048 to 4096 (Enter for 3072): ",
                "Größe des RSA-Schlüssels in Bit, 2048 bis 4096 (Eingabe für 3072): "};
    // The newline splits the explanation from the prompt, so that only the last line has the
    // cursor behind it. The doubled space before the example sets it apart from the sentence.
    case Msg::AskUserId:
        return {"You need a user ID for your public key: your name, followed by your e-mail address in <angle "
                "brackets>, for example  Eva Muster <eva@example.org>\nEnter a user ID for your public key: ",
                "Ihr öffentlicher Schlüssel braucht eine Benutzer-ID: Ihren Namen, dahinter Ihre E-Mail-Adresse in "
                "<spitzen Klammern>, zum Beispiel  Eva Muster <eva@example.org>\nBenutzer-ID für Ihren öffentlichen "
                "Schlüssel: "};
    case Msg::NeedPassPhrase:
        return {"You need a pass phrase to protect your secret key.",
                "Ihr geheimer Schlüssel wird mit einem Mantra geschützt."};
    // %1 is text that came from gpg, not from this table, so it may be in a language other than
    // the one chosen here.
    case Msg::UnexpectedQuestion:
        return {"gpg asked \"%1\", which is not expected here; declined.",
                "gpg fragte \"%1\", was hier nicht vorgesehen ist; abgelehnt."};
    // Each line but the last ends in a newline, so the caller ends the help like any other
    // message. The columns are lined up with spaces by hand. In UTF-8 an umlaut takes two bytes
    // but one column, so the German lines have to be aligned by how they look, not by their length
    // in bytes.
    case Msg::Help:
        return {"Usage (PGP 2.6 command line, carried out by GnuPG 1.4):\n"
                "  encrypt:            pgp -e[s][a][t][w] file user_id... [-@ recipients_file] [-o out]\n"
                "  encrypt with a pass phrase only: pgp -c[s][a][w] file\n"
                "  sign:               pgp -s[a] file [-u your_id];  clear-signed text: pgp -tsa file\n"
                "  decrypt or check:   pgp [-p] [-m] file [-o out]\n"
                "  key ring:           pgp -kv[v|c] [user_id] [ring], pgp -kc [user_id] [ring]\n"
                "  keys:               pgp -ka keyfile [ring], pgp -kx[a] user_id keyfile [ring],\n"
                "                      pgp -ks user_id [-u your_id] [ring], pgp -kr user_id [ring],\n"
                "                      pgp -krs user_id [ring], pgp -ke user_id [ring], pgp -kg\n"
                "  settings:           +keyword=value overrides config.txt (VERBOSE, SHOWPASS, LANGUAGE,\n"
                "                      ARMOR, TEXTMODE, CLEARSIG, PUBRING, SECRING)\n"
                "A user ID is a part of a user ID or 0x followed by a key ID; \"\" means every key.",
                "Aufruf (PGP-2.6-Befehlszeile, ausgeführt von GnuPG 1.4):\n"
                "  verschlüsseln:      pgp -e[s][a][t][w] Datei Benutzer-ID... [-@ Empfängerliste] [-o Ziel]\n"
                "  nur mit Mantra:     pgp -c[s][a][w] Datei\n"
                "  signieren:          pgp -s[a] Datei [-u eigene_ID];  Klartext-Signatur: pgp -tsa Datei\n"
                "  entschlüsseln/prüfen: pgp [-p] [-m] Datei [-o Ziel]\n"
                "  Schlüsselbund:      pgp -kv[v|c] [Benutzer-ID] [Bund], pgp -kc [Benutzer-ID] [Bund]\n"
                "  Schlüssel:          pgp -ka Schlüsseldatei [Bund], pgp -kx[a] Benutzer-ID Datei [Bund],\n"
                "                      pgp -ks Benutzer-ID [-u eigene_ID] [Bund], pgp -kr Benutzer-ID [Bund],\n"
                "                      pgp -krs Benutzer-ID [Bund], pgp -ke Benutzer-ID [Bund], pgp -kg\n"
                "  Einstellungen:      +Schlüsselwort=Wert ersetzt config.txt (VERBOSE, SHOWPASS, LANGUAGE,\n"
                "                      ARMOR, TEXTMODE, CLEARSIG, PUBRING, SECRING)\n"
                "Eine Benutzer-ID ist ein Teil einer Benutzer-ID oder 0x mit einer Schlüssel-ID; \"\" steht für alle."};
    // For a key listing, ListingWriter::md5Seen reports the condition this note is about.
    case Msg::Md5Weak:
        return {"Note: a signature here uses MD5, as PGP 2.6 signed; MD5 is weak today, such a signature "
                "proves less than a newer one.",
                "Hinweis: Eine Unterschrift hier verwendet MD5, wie PGP 2.6 unterschrieb; MD5 gilt heute als "
                "schwach, eine solche Unterschrift beweist weniger als eine neuere."};
    case Msg::Version3NeedsGpg1:
        return {"'%1' holds a PGP 2.6 key (version 3), which this PGP directory's engine, GnuPG 2, cannot use. "
                "For correspondents with PGP 2.6 keys keep a PGP directory that works with GnuPG 1.4: "
                "'setup-pgp-dir DIR' (without --engine gnupg2), then add the key there with pgp -ka.",
                "'%1' enthält einen PGP-2.6-Schlüssel (Version 3), den GnuPG 2, die Grundlage dieses "
                "PGP-Verzeichnisses, nicht verwenden kann. Für Partner mit PGP-2.6-Schlüsseln ein "
                "PGP-Verzeichnis mit GnuPG 1.4 führen: 'setup-pgp-dir VERZ' (ohne --engine gnupg2), dann den "
                "Schlüssel dort mit pgp -ka hinzufügen."};
    // %1 names those who will not be able to read the message and %2 those who will; swapped, the
    // warning would say the reverse of what happens.
    case Msg::MixedRecipients:
        return {"Recipients with PGP 2.6 keys (%1) cannot read a message that the others' newer keys need: "
                "it is written so that only %2 can read it.",
                "Empfänger mit PGP-2.6-Schlüsseln (%1) können keine Nachricht lesen, wie sie die neueren "
                "Schlüssel der anderen brauchen: Sie wird so geschrieben, dass nur %2 sie lesen kann."};
    // "it" is the message of MixedRecipients, so this question makes sense only right after that
    // text. ForcedYes is worded to stand where the answer to a question like this or the next one
    // would be when +force has settled it.
    case Msg::AskModernMessage: return {"Write it all the same (y/N)? ", "Trotzdem schreiben (j/N)? "};
    case Msg::AskUseUncertified:
        return {"Are you sure you want to use this public key (y/N)? ",
                "Wollen Sie diesen öffentlichen Schlüssel wirklich benutzen (j/N)? "};
    case Msg::ForcedYes: return {"Used all the same (+force).", "Trotzdem benutzt (+force)."};
    case Msg::NotIntegrityProtected:
        return {"Note: this message is in PGP 2.6's format, without integrity protection: a change made to it "
                "on the way need not be noticed.",
                "Hinweis: Diese Nachricht hat das Format von PGP 2.6, ohne Integritätsschutz: Eine Änderung "
                "unterwegs muss nicht auffallen."};
    }
    // Reached only with a value that has no case above. The pair holds empty strings, not null
    // pointers, because Say builds a std::string from the one it picks, which a null pointer does
    // not allow. The result is then an empty message.
    return {"", ""};
}

} // namespace

// Builds the result in one pass over the pattern. Inserted values are not searched for
// placeholders, so a file named "a%2" comes out as such and cannot pull in another value. For
// example, FileMissing in English with the single value "a.txt" gives "File 'a.txt' does not
// exist.", as long as ShownText leaves that name as it is.
std::string Say(Msg message, bool german, std::initializer_list<std::string> args)
{
    // The pair points at string literals, which live as long as the program, so nothing has to be
    // freed and the copy in pattern is for convenience of indexing.
    const Texts t = texts(message);
    const std::string pattern = german ? t.second : t.first;
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The length test has to come before pattern[i + 1] is looked at, so that a percent sign
        // at the very end is copied as plain text. Only one digit is read: "%10" would mean the
        // first value followed by a 0, and "%0" stays as written.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            // Placeholders count from 1, the list from 0: for "%2" this is '2' - '1' = 1, the
            // second value.
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A placeholder without a value vanishes from the text instead of reading past the end
            // of the list, so a caller that passes too few leaves a gap such as "File '' does not
            // exist."; surplus values are ignored. std::initializer_list has no index operator,
            // hence the step from begin(). Only the values go through ShownText; the pattern does
            // not, so the line breaks of the help and the questions reach the output as written.
            if (index < args.size())
                out += ShownText(*(args.begin() + index));
            // Steps over the digit, and the loop's own increment then moves past it. This happens
            // for a missing value too; otherwise its digit would be left standing in the message.
            ++i;
        } else {
            // Copying byte by byte does not harm the umlauts: in UTF-8 the bytes of such a letter
            // are all 0x80 or higher, so none of them can be mistaken for a percent sign or a
            // digit.
            out += pattern[i];
        }
    }
    return out;
}

// Looks at the first character that is not blank and at nothing after it, so "y", "Yes", "ja" and
// "  J" are all a yes. Anything else is a no, which makes refusal the outcome of a typing mistake.
// It is not told the language, so j also works for an English question.
bool IsYes(const std::string& answer)
{
    // Only spaces and tabs are skipped. A line end left in the answer is not, but it is no yes
    // letter either, so "\n" alone still comes out as no.
    const std::size_t start = answer.find_first_not_of(" \t");
    // Covers the empty answer and one made up of blanks. It has to stand before the character is
    // read, since npos is no valid index.
    if (start == std::string::npos)
        return false;
    const char c = answer[start];
    return c == 'y' || c == 'Y' || c == 'j' || c == 'J';
}

} // namespace zifran::standin
