/*
 * Puts list models over one KeyList and checks that their rows follow it as it is parsed, sorted,
 * searched and cleared, and how an unusable key is shown. A test changes the list first and then
 * calls refresh() on the models, which is when they take up the new rows.
 */
#include "keys/gui/key_rows_model.h"
#include "keys/key_list.h"
#include "keys/key_listing.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QPalette>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zifran {
namespace {

// Five lines give three keys: the revoked entry has its mark where the name would stand and its
// name on the indented line below, and the closing count line makes no row.
const std::string kListing = "pub  1024/AAAA1111 1996/01/18 Anna <anna@example.org>\n"
                             "pub  1024/EEEE5555 2001/05/05 *** KEY REVOKED ***\n"
                             "                              Erich Alt <erich@example.org>\n"
                             "pub  2048/CCCC3333 2024/12/20 Carl\n"
                             "3 matching keys found.\n";

// Reads the rows through rowCount() and data(), as a view does, so the result shows order and
// filtering together.
std::vector<std::string> column(const KeyRowsModel& model)
{
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row), Qt::DisplayRole).toString().toStdString());
    return out;
}

// Both columns stay sound models while the list fills, sorts, narrows, widens
// and empties; the tester aborts the program at the first broken promise.
TEST(KeyRowsModel, StaysASoundModelAsTheListChanges)
{
    KeyList list;
    KeyRowsModel texts(list, KeyRowsModel::Column::DisplayText, nullptr);
    KeyRowsModel ids(list, KeyRowsModel::Column::KeyId, nullptr);
    QAbstractItemModelTester checkTexts(&texts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester checkIds(&ids, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Both models look at the same list, so each change has to be followed by a refresh of both
    // before anything is expected of either.
    const auto changed = [&] {
        texts.refresh();
        ids.refresh();
    };
    EXPECT_EQ(texts.rowCount(), 0);

    list.assign(ParseKeyListing(kListing));
    changed();
    EXPECT_EQ(column(ids), (std::vector<std::string>{"AAAA1111", "EEEE5555", "CCCC3333"}));

    // The listing has CCCC3333 last; sorting by ID moves it before EEEE5555, so an unsorted list
    // cannot pass.
    list.setSort(KeySort::KeyId);
    changed();
    EXPECT_EQ(column(ids), (std::vector<std::string>{"AAAA1111", "CCCC3333", "EEEE5555"}));

    list.setSearchText("erich");
    changed();
    EXPECT_EQ(column(ids), (std::vector<std::string>{"EEEE5555"}));
    // The search leaves one row, so row 1 lies past the end and must give an invalid value, not
    // the data of a hidden key.
    EXPECT_FALSE(texts.data(texts.index(1), Qt::DisplayRole).isValid()) << "a row the search hides";

    list.setSearchText("");
    changed();
    EXPECT_EQ(texts.rowCount(), 3);

    list.clear();
    changed();
    EXPECT_EQ(ids.rowCount(), 0);
}

// What PGP cannot encrypt to says why, in its text and greyed.
TEST(KeyRowsModel, KeysPgpCannotUseSayWhyAndAreGreyed)
{
    KeyList list;
    list.assign(ParseKeyListing(kListing));
    KeyRowsModel texts(list, KeyRowsModel::Column::DisplayText, nullptr);
    EXPECT_EQ(column(texts), (std::vector<std::string>{"Anna <anna@example.org>  1024/AAAA1111 1996/01/18",
                                                       "Erich Alt <erich@example.org>  1024/EEEE5555 2001/05/05  "
                                                       "(widerrufen)",
                                                       "Carl  2048/CCCC3333 2024/12/20"}));
    // An invalid foreground leaves the view to paint the usable key in its normal colour.
    EXPECT_FALSE(texts.data(texts.index(0), Qt::ForegroundRole).isValid());
    EXPECT_EQ(texts.data(texts.index(1), Qt::ForegroundRole).value<QBrush>(),
              QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
}

} // namespace
} // namespace zifran
