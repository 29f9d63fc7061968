#include "keys/key_reader.h"

#include "core/settings.h"
#include "keys/key_listing.h"
#include "keys/listing_source.h"
#include "pgp/batch_files.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/words.h"

namespace zifran {

bool KeyReader::listingIsStale(const std::string& baseName) const
{
    // Made from another ring of the same name, or from this one before it
    // changed, or by another PGP program than the one that would list it now.
    const std::optional<std::string> record = fs::readFile(sourcePath(baseName));
    const std::optional<ListingSource> source = record ? ParseListingSource(*record) : std::nullopt;
    if (!source || *source != currentSource(baseName))
        return true;
    // Whole seconds since the epoch: the same order as the old local-time
    // text, without the hour that repeats when summer time ends.
    const auto listingTime = fs::modificationTime(listingPath(baseName));
    if (!listingTime)
        return true;
    const auto ringTime = fs::modificationTime(ringFile(baseName));
    if (!ringTime)
        return false;
    return *ringTime > *listingTime;
}

std::string KeyReader::obtainKeyListing(KeyListView& view, const std::string& givenRing)
{
    const std::string ring = givenRing.empty() ? m_state.pgpDir + "pubring.pgp" : givenRing;
    const std::string name = RingBaseName(ring);
    m_state.ringPath = text::toUpper(ring);
    view.keytext = m_state.ringPath;

    const std::string listing = listingPath(name);
    // The listing names whom the user writes to: private, also one from an
    // older run, before PGP writes into it again.
    fs::makePrivate(listing);
    if (fs::exists(listing) && !listingIsStale(name))
        return listing;

    present(view); // a notice or a start failure may come
    if (Settings(m_state.iniFile).isOn(setting::LeseMeldung)) {
        m_desktop.messageBox("Der Schlüsselbund " + name +
                                 " muß zunächst neu gelesen werden.\r\n"
                                 "Die Liste füllt sich von selbst, sobald PGP damit fertig ist.",
                             box::Exclamation, "Schlüsselbund lesen");
    }
    // The old listing describes another ring or an older state of this one:
    // it goes, so that only PGP's new listing can match the record.
    fs::remove(listing);
    recordListingSource(name);
    // The base name is the batch file's one parameter, whatever it holds.
    const Command command{file::InProgramDir(m_state.programDir, file::ListingBatch), {name}, RunIn::Console};
    const std::string error =
        m_listingEnded ? m_desktop.startWatchedProgram(
                             command, [ended = m_listingEnded, listing](int status) { ended(listing, status); })
                       : m_desktop.startProgram(command);
    if (error.empty())
        m_started = listing;
    else
        m_desktop.messageBox(error, box::Plain, {}); // as RunCommandLine tells it
    return {};
}

void KeyReader::readKeyRing(KeyListView& view, const std::string& givenRing)
{
    const std::string ring =
        givenRing.empty() ? text::toUpper(m_state.pgpDir) + "PUBRING.PGP" : fs::expandHome(givenRing, m_desktop);
    view.keytext = text::toUpper(ring);
    view.markedCount.clear();
    view.liste.clear();
    view.liste2.clear();
    view.facts = {};
    m_started.clear();

    // A path that ends in a directory or names a dot file has no base name,
    // and a pattern names no one ring: there is nothing PGP could list.
    const std::string name = RingBaseName(ring);
    if (name.empty() || name.find_first_of("*?") != std::string::npos) {
        m_state.ringPath = view.keytext;
        noKeys(view, {});
        return;
    }

    const std::string listing = obtainKeyListing(view, ring);
    if (listing.empty())
        return;

    const std::optional<std::string> content = fs::readFile(listing);
    if (!content) {
        view.keyCount.clear();
        present(view);
        m_desktop.messageBox("Die Schlüsselliste " + listing + " kann nicht gelesen werden.", box::Exclamation,
                             "Schlüsselbund");
        return;
    }
    KeyListing keys = ParseKeyListing(*content);
    view.liste = std::move(keys.displayTexts);
    view.liste2 = std::move(keys.keyIds);
    view.facts = std::move(keys.facts);
    if (!content->empty())
        view.keyCount = std::to_string(view.liste.size());
    if (view.liste.empty())
        noKeys(view, listing);
}

bool KeyReader::listingIsUsable(KeyListView& view, const std::string& listing, int status)
{
    const std::optional<std::string> content = fs::readFile(listing);
    if (content && status == 0 && ListingIsComplete(*content))
        return true;
    // Not made whole: neither shown nor kept as the ring's listing.
    const std::string messages = content ? ListingMessages(*content) : std::string();
    view.keyCount.clear();
    view.markedCount.clear();
    view.liste.clear();
    view.liste2.clear();
    view.facts = {};
    present(view);
    std::string text = "PGP konnte den Schlüsselbund " + view.keytext + " nicht auflisten";
    if (!messages.empty())
        text += ":\r\n\r\n" + messages;
    else
        text += status == 0 ? " (die Liste ist unvollständig)." : ". PGP hat seine Meldung nur im Terminal gezeigt.";
    if (status != 0)
        text += "\r\n\r\n(PGP endete mit dem Fehlercode " + std::to_string(status) + ".)";
    m_desktop.messageBox(text, box::Exclamation, "Schlüsselbund");
    fs::remove(listing);
    distrustListing(listing);
    view.keytext.clear();
    return false;
}

void KeyReader::distrustListing(const std::string& listing) const
{
    fs::remove(listing.substr(0, listing.size() - std::string(file::ListingExtension).size()) +
               file::ListingSourceExtension);
}

bool KeyReader::recordListingSource(const std::string& baseName) const
{
    return fs::writeFileAtomically(sourcePath(baseName), FormatListingSource(currentSource(baseName)), 0600).empty();
}

ListingSource KeyReader::currentSource(const std::string& baseName) const
{
    return {CurrentFileState(ringFile(baseName)), CurrentFileState(m_state.pgpDir + kPgpProgram)};
}

void KeyReader::present(const KeyListView& view)
{
    if (m_present)
        m_present(view);
}

void KeyReader::noKeys(KeyListView& view, const std::string& listing)
{
    view.keyCount.clear();
    view.markedCount.clear();
    present(view);
    m_desktop.messageBox("Der Schlüsselbund " + view.keytext +
                             " enthält entweder keine öffentlichen Schlüssel, oder es handelt sich nicht um "
                             "einen Schlüsselbund.",
                         box::Exclamation, "Schlüsselbund");
    if (!listing.empty())
        fs::remove(listing);
    view.keytext.clear();
}

} // namespace zifran
