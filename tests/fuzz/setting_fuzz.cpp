// Any bytes as a settings, language or skin file, and as a value expression.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/setting_table.h"
#include "config/settings.h"
#include "config/skin.h"
#include "fuzz_file.h"

namespace {

FuzzFile g_file; // the fuzzer's thread only

// context is the int32_t counter that case 0 hands to check_file; the other arguments are ignored,
// so only the number of reports is kept.
void count_report(void* context, int32_t, const char*, uint8_t) {
    ++*static_cast<int32_t*>(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and size - 1 below would wrap to a huge length.
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const char* path = fuzz_file_fill(g_file, data + 1, size - 1);
    // Bit 4 decides whether the top three bits count as an index of 0 to 7; otherwise -1 is
    // passed. Selector 0xB0 (176) has bit 4 set, gives index 5, and 176 % 3 = 2 picks the skin.
    const int32_t only_index = (selector & 0x10) ? (selector >> 5) : -1;
    switch (selector % 3) {
    case 0: {
        Settings settings;
        SettingTable table;
        declare_settings(table, settings, 240, 320);
        load_file(table, path, only_index);
        int32_t reports = 0;
        check_file(table, path, count_report, &reports);
        break;
    }
    case 1: {
        Language language;
        SettingTable table;
        declare_language(table, language);
        load_file(table, path, only_index);
        break;
    }
    default: {
        Skin* skin = new Skin;
        SettingTable table;
        declare_skin(table, *skin);
        table.w = table.W = 480;
        table.h = table.H = 640;
        load_file(table, path, only_index);
        delete skin;
        break;
    }
    }
    // The same bytes as one expression, with extreme letter values.
    SettingTable letters;
    letters.w = INT32_MAX;
    letters.h = INT32_MIN;
    letters.W = -1;
    letters.H = 0;
    // The input bytes carry no terminator, so the copy supplies one through c_str(); a zero byte
    // inside them ends the expression there.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    evaluate(letters, text.c_str());
    return 0;
}
