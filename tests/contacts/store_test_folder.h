#pragma once
// Real temporary folders of vCard files for the store tests, and a loader that
// reads such a folder through the store into records in oid order.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"

struct TempFolder {
    std::string path;

    TempFolder() {
        char pattern[] = "/tmp/talv-store-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempFolder() {
        if (path.empty()) return;
        chmod(path.c_str(), 0755);
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(at(name), std::ios::binary);
        out << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    uint8_t exists(const std::string& name) const {
        struct stat st;
        return lstat(at(name).c_str(), &st) == 0;
    }
    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* dir = opendir(path.c_str());
        if (!dir) return out;
        while (struct dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(dir);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Records of one read of a folder, in oid (file-name) order.
struct LoadedCards {
    TextArena arena; // lends the records' texts when loaded with it; freed after them
    std::vector<std::unique_ptr<Contact>> records;
    int32_t files = 0;

    LoadedCards() = default;
    LoadedCards(LoadedCards&& other) noexcept
        : arena(other.arena), records(std::move(other.records)), files(other.files) {
        other.arena = TextArena();
    }
    LoadedCards& operator=(LoadedCards&&) = delete;
    ~LoadedCards() {
        records.clear();
        free_arena(arena);
    }

    Contact& operator[](size_t i) { return *records[i]; }
    size_t size() const { return records.size(); }
};

inline void collect_card(void* context, Contact* record) {
    static_cast<LoadedCards*>(context)->records.emplace_back(record);
}

// With `lend`, the records' texts and arrays come from the loaded cards'
// arena, as the program loads its list.
inline LoadedCards load_folder(const std::string& path, uint8_t lend = 0) {
    LoadedCards loaded;
    EXPECT_EQ(open_store_folder(path.c_str()), kStoreOk);
    loaded.files =
        read_all_contacts(&loaded, nullptr, collect_card, record_texts(g_settings, g_language),
                          lend ? &loaded.arena : nullptr);
    return loaded;
}

inline LoadedCards load_folder(const TempFolder& folder, uint8_t lend = 0) {
    return load_folder(folder.path, lend);
}

inline std::string text(const TextString& t) {
    return t.c_str() ? std::string(t.c_str()) : "";
}

// A number as a caller shows it, for store_set_preferred_phone: `phone` with
// its slot identifier made positive (the preferred mark aside).
inline PhoneEntry shown_phone(const PhoneEntry& phone) {
    PhoneEntry shown;
    shown.kind = phone.kind;
    shown.property_id = phone.property_id < 0 ? -phone.property_id : phone.property_id;
    assign(shown.number, phone.number);
    return shown;
}
// The number of `record` with slot identifier `property_id` as a caller shows
// it; only the identifier when the record has no such number.
inline PhoneEntry shown_phone(const Contact& record, int32_t property_id) {
    for (int32_t k = 0; k < record.phone_count; ++k)
        if (record.phones[k].property_id == property_id ||
            record.phones[k].property_id == -property_id)
            return shown_phone(record.phones[k]);
    PhoneEntry shown;
    shown.property_id = property_id;
    return shown;
}

// Fixed locale and list templates for every store test.
class StoreTest : public ::testing::Test {
  protected:
    TempFolder folder;
    void SetUp() override {
        setlocale(LC_ALL, "C.UTF-8");
        assign(g_settings.contact_text_format, "%f %l");
        assign(g_settings.contact_phone_format, "%p");
    }
    void TearDown() override { close_store(); }
};
