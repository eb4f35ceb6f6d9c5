// The store lists a book once when it opens it and lets the first full read
// take that listing: whatever changed in the folder in between must show.

#include <cstdio>
#include <thread>

#include "store_test_folder.h"

namespace {

std::string card(const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + name + "\r\nN:" + name + ";;;;\r\nFN:" + name +
           "\r\nEND:VCARD\r\n";
}

std::vector<std::string> listed(LoadedCards& loaded) {
    std::vector<std::string> out;
    for (size_t i = 0; i < loaded.size(); ++i) out.push_back(text(loaded[i].last_name));
    return out;
}

class StoreOpenListing : public StoreTest {};

TEST_F(StoreOpenListing, ChangesBetweenOpeningAndReadingShow) {
    const struct {
        const char* what;
        void (*change)(const TempFolder&);
        std::vector<std::string> names;
    } cases[] = {
        {"nothing", [](const TempFolder&) {}, {"Alpha", "Beta"}},
        {"a card added", [](const TempFolder& f) { f.write("c.vcf", card("Gamma")); },
         {"Alpha", "Beta", "Gamma"}},
        {"a card removed", [](const TempFolder& f) { unlink(f.at("b.vcf").c_str()); }, {"Alpha"}},
        {"a card renamed",
         [](const TempFolder& f) { rename(f.at("a.vcf").c_str(), f.at("z.vcf").c_str()); },
         {"Beta", "Alpha"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder books;
        books.write("a.vcf", card("Alpha"));
        books.write("b.vcf", card("Beta"));
        // Old enough that the store keeps the listing it takes on opening.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        ASSERT_EQ(open_store_folder(books.path.c_str()), kStoreOk);
        c.change(books);
        LoadedCards loaded;
        read_all_contacts(&loaded, nullptr, collect_card, record_texts(g_settings, g_language));
        EXPECT_EQ(listed(loaded), c.names);
        close_store();
    }
}

} // namespace
